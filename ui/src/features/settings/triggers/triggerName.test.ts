import { describe, expect, it } from 'vitest';
import { deriveTriggerName } from './triggerName';

describe('deriveTriggerName', () => {
  it.each([
    ['', ''],
    ['  \n\t ', ''],
    ['  Check   the\nbuild  ', 'Check the build'],
    ['a'.repeat(24), 'a'.repeat(24)],
    ['a'.repeat(25), `${'a'.repeat(24)}…`],
    ['每天早上总结一下昨天的提交记录并发到群里，谢谢你们', '每天早上总结一下昨天的提交记录并发到群里，谢谢你…'],
  ])('%j gives %j', (message, name) => {
    expect(deriveTriggerName(message)).toBe(name);
  });
});
