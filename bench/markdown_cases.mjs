// The Markdown answers both Markdown benches draw: the pathological ones an outside probe found
// (each once held the page for seconds to minutes, or took gigabytes), a long ordinary document,
// its first page alone (what the renderer costs for ordinary Markdown) and one short answer.
const documentText = Array.from({ length: 20_000 }, (_, i) => `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}).\n\n- a\n- b\n\n\`\`\`js\nconsole.log(${i})\n\`\`\`\n`)
  .join('\n').repeat(2).slice(0, 5_000_000);

export const MARKDOWN_CASES = [
  ['10,000 nested >', `${'>'.repeat(10_000)} end`],
  ['20,000 nested >', `${'>'.repeat(20_000)} end`],
  ['5 MB paragraph', 'lorem ipsum dolor sit amet '.repeat(195_000)],
  ['100 KB of backticks', '`'.repeat(100_000)],
  ['115 KB nested link brackets', `${'['.repeat(57_500)}x${']'.repeat(57_500)}`],
  ['350 KB list', '- item with some words\n'.repeat(15_000)],
  ['5 MB document', documentText],
  ['first 20 KB of the document', documentText.slice(0, 20_000)],
  ['a short answer', 'Some **text** with `code` and a [link](https://example.com/).'],
];

// Characters of a text drawn before "show more" (the renderer's page).
export const PAGE_CHARS = 20_000

// The cases whose names hold `fragment` (all without one).
export const casesNamed = (fragment) => (fragment ? MARKDOWN_CASES.filter(([name]) => name.includes(fragment)) : MARKDOWN_CASES);
