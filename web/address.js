// The page's address holds the lesson, the stop it shows, its language and
// whether it asks the learner to predict, so that a link opens the page
// exactly there: `#lesson=heap&stop=4&lang=pl&predict=1`. Stops count from
// 1, as the page shows them; no lesson means the first.

/** The language to speak: the first of the reader's that the page has, else the first the page has. */
export function chooseLanguage(preferred, available) {
  for (const tag of preferred) {
    const language = tag.toLowerCase().split('-')[0];
    if (available.includes(language)) return language;
  }
  return available[0];
}

/**
 * The lesson, stop (counted from 0), language and predict mode that an
 * address asks for; null for what it does not name or names wrongly. `stopCounts` holds each
 * lesson's number of stops, the first lesson first.
 */
export function readAddress(hash, stopCounts, available) {
  const fields = new URLSearchParams(hash.replace(/^#/, ''));
  const named = fields.get('lesson');
  const lesson = Object.hasOwn(stopCounts, named) ? named : null;
  const count = stopCounts[lesson ?? Object.keys(stopCounts)[0]];
  const number = Number(fields.get('stop'));
  const language = fields.get('lang');
  const predict = fields.get('predict');
  return {
    lesson,
    stop: Number.isInteger(number) && number >= 1 && number <= count ? number - 1 : null,
    language: available.includes(language) ? language : null,
    predict: predict === '1' || (predict === '0' ? false : null),
  };
}

/** The address of stop `stop` (counted from 0) of a lesson, in `language`, asking to predict or not. */
export function addressOf(lesson, stop, language, predict = false) {
  return `#lesson=${lesson}&stop=${stop + 1}&lang=${language}${predict ? '&predict=1' : ''}`;
}
