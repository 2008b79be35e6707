// What a view says while the store it shows has not been read yet: never an empty list or a count
// of 0 that claims there is nothing, but this quiet line.
export const READING_TEXT = '正在读取…';
/** The store's read failed: what the view says in place of its records. */
export const NOT_READ_TEXT = '没读出来';
