// A program's arguments as a learner types them on one line, as a shell
// reads them: apart by white space, a quoted stretch ('…' as it is, "…" with
// \" and \\) or a backslash keeping white space and quotes in one argument;
// and back to such a line.

/** The arguments that a line holds. */
export function splitArguments(line) {
  const found = [];
  let current = null; // the argument being read, if one is
  let quote = null;
  for (let i = 0; i < line.length; i++) {
    const character = line[i];
    if (quote === "'") {
      if (character === quote) quote = null;
      else current += character;
    } else if (quote === '"') {
      if (character === quote) quote = null;
      else if (character === '\\' && /["\\]/.test(line[i + 1] ?? '')) current += line[++i];
      else current += character;
    } else if (character === "'" || character === '"') {
      quote = character;
      current ??= '';
    } else if (character === '\\' && i + 1 < line.length) {
      current = (current ?? '') + line[++i];
    } else if (/\s/.test(character)) {
      if (current !== null) found.push(current);
      current = null;
    } else {
      current = (current ?? '') + character;
    }
  }
  if (current !== null) found.push(current);
  return found;
}

/** A line that splitArguments reads back as `list`. */
export function joinArguments(list) {
  return list.map((argument) => (/^[\w./:=+,@%-]+$/.test(argument) ? argument : `'${argument.replaceAll("'", "'\\''")}'`)).join(' ');
}
