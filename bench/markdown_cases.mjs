// The Markdown answers both Markdown benches draw: the pathological ones an outside probe found
// (each once held the page for seconds to minutes, or took gigabytes), a long ordinary document,
// its first 20 KB alone (what the renderer costs for ordinary Markdown), one short answer and
// ordinary answers of 100 KB and 1 MB.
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
  ['100 KB ordinary answer', ordinaryAnswer(100_000)],
  ['1 MB ordinary answer', ordinaryAnswer(1_000_000)],
];

// An ordinary answer of about `size` characters: prose, lists, a table and code, ending in "The end."
export function ordinaryAnswer(size) {
  const table = `| File | Change | Lines |\n|---|---|---|\n${Array.from({ length: 220 }, (_, i) => `| \`src/module_${i}.ts\` | **Updated** the handler | ${i * 7} |`).join('\n')}\n\n`;
  let text = '';
  for (let i = 0; text.length < size - 10; i++) {
    text += `## Part ${i}\n\nSome **text** with \`code\` and a [link](https://example.com/${i}), and a sentence or two of prose to read.\n\n`
      + `- \`src/module_${i}.ts\`: **Updated** the handler\n- a second point\n\n1. Install\n\n1. Build\n\n\`\`\`ts\nconst part${i} = ${i}\n\`\`\`\n\n`;
    if (i === 10) text += table;
  }
  return `${text}The end.`;
}

// What an ordinary answer holds, to tell that all of it is on the page.
export const ordinaryCounts = (text) => ({
  headings: text.match(/^## /gm).length,
  items: text.match(/^(?:- |1\. )/gm).length,
  rows: text.match(/^\| `/gm).length,
  codeBlocks: text.match(/^```ts$/gm).length,
});

// The cases whose names hold `fragment` (all without one).
export const casesNamed = (fragment) => (fragment ? MARKDOWN_CASES.filter(([name]) => name.includes(fragment)) : MARKDOWN_CASES);
