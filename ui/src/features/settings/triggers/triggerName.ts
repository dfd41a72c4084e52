// A job's name when the user leaves it empty: the start of its prompt.
export function deriveTriggerName(message: string): string {
  const text = message.trim().replace(/\s+/g, ' ');
  if (text.length > 24) return `${text.slice(0, 24)}…`;
  return text;
}
