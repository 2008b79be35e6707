// Texts the item tool shares with the others.

/** A create that wrote nothing the store kept: the model must not treat it as recorded. */
export function createFailureTexts(noun: string): { model: string; user: string } {
  return {
    model:
      `(做不到:这条${noun}**没有建成** —— 写过了,而库里没有它。别当成已经记下了;要么原样再来一次,要么如实告诉他没记上。` +
      '**不要**去 query 一个 id,这一条压根没有 id)',
    user: `没能记下这条${noun} —— 你再说一遍吧`,
  };
}
