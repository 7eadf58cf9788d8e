// What one run of osoba shows, step by step: the messages that it wrote, the
// layer of the object that each one is about, and the line of the source that
// writes it.

/** Splits the output into its messages, each with the line feed that opens it. */
export function messagesOf(output) {
  return output.split(/(?=\n)/).filter((message) => message !== '');
}

/**
 * The layer that a message is about, and whether it tells of that layer being
 * built or torn down; null for any other text.
 */
export function eventOf(message) {
  const match = /^\n?(Konstruktor|Destruktor) ~?(\w+)\(\)$/.exec(message);
  return match && { layer: match[2], built: match[1] === 'Konstruktor' };
}

/** Each layer's state once the first `count` messages are out: 'built' or 'gone'. */
export function layersAfter(messages, count) {
  const layers = new Map();
  for (const message of messages.slice(0, count)) {
    const event = eventOf(message);
    if (event) layers.set(event.layer, event.built ? 'built' : 'gone');
  }
  return layers;
}

/**
 * The number, counted from 1, of the source line that writes a message: the
 * line that holds the message as a C++ string literal; null if none does.
 */
export function sourceLineOf(source, message) {
  const literal = `"${message.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n')}"`;
  const index = source.split(/\r?\n/).findIndex((line) => line.includes(literal));
  return index < 0 ? null : index + 1;
}
