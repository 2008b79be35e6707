// An address as the host opens it: without the blanks around it and with its scheme in lower case
// ("  HTTPS://x" is "https://x"). The page judges a link by this same text and hands the host this
// text, so a link the page offers to open is one the host's scheme checks let through.
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

export function normalizeAddress(text: string): string {
  const trimmed = text.trim();
  const scheme = SCHEME.exec(trimmed);
  return scheme ? scheme[0].toLowerCase() + trimmed.slice(scheme[0].length) : trimmed;
}
