// The page's address holds the stop it shows and its language, so that a
// link opens the page exactly there: `#stop=4&lang=pl`. Stops count from 1,
// as the page shows them.

/** The language to speak: the first of the reader's that the page has, else the first the page has. */
export function chooseLanguage(preferred, available) {
  for (const tag of preferred) {
    const language = tag.toLowerCase().split('-')[0];
    if (available.includes(language)) return language;
  }
  return available[0];
}

/** The stop (counted from 0) and language that an address asks for; null for what it does not name or names wrongly. */
export function readAddress(hash, stopCount, available) {
  const fields = new URLSearchParams(hash.replace(/^#/, ''));
  const number = Number(fields.get('stop'));
  const language = fields.get('lang');
  return {
    stop: Number.isInteger(number) && number >= 1 && number <= stopCount ? number - 1 : null,
    language: available.includes(language) ? language : null,
  };
}

/** The address of stop `stop` (counted from 0) in `language`. */
export function addressOf(stop, language) {
  return `#stop=${stop + 1}&lang=${language}`;
}
