import { afterEach, describe, expect, it, vi } from 'vitest'
import enUS from './locales/en-US.json'
import zhCN from './locales/zh-CN.json'
import { detectLanguage, startLanguage } from './language'

function leaves(tree: object, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([k, v]) => (typeof v === 'string' ? [`${prefix}${k}`] : leaves(v as object, `${prefix}${k}.`)))
}

function setNavigatorLanguage(value: string | undefined) {
  vi.spyOn(window.navigator, 'language', 'get').mockReturnValue(value as string)
}

// The module as the page gets it: the bootstrap renders once the start language's texts are in.
async function loadI18n() {
  const m = await import('./i18n')
  await m.translationsReady
  return m
}

afterEach(() => {
  localStorage.clear()
  vi.resetModules()
})

describe('language choice', () => {
  it.each([
    ['zh-TW', null, 'zh-CN'],
    ['zh', null, 'zh-CN'],
    ['en-GB', null, 'en-US'],
    ['', null, 'en-US'],
    [undefined, null, 'en-US'],
    ['fr-FR', null, 'en-US'],
    ['en-US', 'zh-CN', 'zh-CN'],
    ['zh-CN', 'en-US', 'en-US'],
    ['en-US', 'fr', 'fr'],
    ['zh-CN', '', 'zh-CN'],
  ])('browser %s with stored %s starts in %s', (browser, stored, expected) => {
    setNavigatorLanguage(browser)
    if (stored !== null) localStorage.setItem('kova-language', stored)
    expect(startLanguage()).toBe(expected)
    if (stored === null) expect(detectLanguage()).toBe(expected)
  })

  it('switching stores the language after the switch, and a reload keeps it', async () => {
    setNavigatorLanguage('zh-CN')
    const first = await loadI18n()
    expect(first.i18n.language).toBe('zh-CN')
    expect(document.documentElement.lang).toBe('zh-CN')
    await first.setLanguage('en-US')
    expect(localStorage.getItem('kova-language')).toBe('en-US')
    expect(document.documentElement.lang).toBe('en-US')
    vi.resetModules()
    const second = await loadI18n()
    expect(second.i18n.language).toBe('en-US')
    expect(second.i18n.t('common.save')).toBe('Save')
  })
})

describe('loading', () => {
  it.each([
    ['setLanguage', (m: typeof import('./i18n'), lang: string) => m.setLanguage(lang)],
    ['changeLanguage', (m: typeof import('./i18n'), lang: string) => m.i18n.changeLanguage(lang)],
  ])('only the start language is loaded; %s loads another before switching', async (_name, change) => {
    setNavigatorLanguage('en-US')
    const m = await loadI18n()
    expect(m.i18n.getResourceBundle('zh-CN', 'translation')).toBeUndefined()
    await change(m, 'zh-CN')
    expect(m.i18n.t('common.save')).toBe('保存')
    await change(m, 'en-US')
    expect(m.i18n.t('common.save')).toBe('Save')
  })
})

describe('lookups', () => {
  async function instance(lang: string) {
    localStorage.setItem('kova-language', lang)
    vi.resetModules()
    return (await loadI18n()).i18n
  }

  it.each([
    ['en-US', 'sidebar.channelMembers', { count: 1 }, '1 member channel'],
    ['en-US', 'channel.headerSubtitle', { count: 1, workspace: 'w' }, '1 agents · w'],
    ['en-US', 'channel.headerSubtitle', { count: 2, workspace: 'w' }, '2 agents · w'],
    ['zh-CN', 'channel.headerSubtitle', { count: 1, workspace: 'w' }, '1 名成员 · w'],
    ['en-US', 'assistants.triggers.autoPaused', { count: 1 }, 'Auto-paused after 1 consecutive failures'],
    ['en-US', 'integrations.mcp.validation.toastTitle', { count: 1, names: 'a' }, '1 MCP server(s) skipped due to invalid config: a'],
    ['en-US', 'tools.group', { count: 1, kinds: 'read' }, '1 tool calls: read'],
    ['en-US', 'common.back', {}, 'Back'],
    ['zh-CN', 'common.back', {}, '返回'],
    ['zh-CN', 'integrations.mcp.validation.invalidTransport', { value: 'ws' }, '传输方式 "ws" 非法（应为 stdio / http / sse）'],
    ['en-US', 'sidebar.channelMembers', { count: 3 }, '3 member channel'],
    ['zh-CN', 'sidebar.channelMembers', { count: 1 }, '1 人频道'],
    ['zh-CN', 'sidebar.channelMembers', { count: 3 }, '3 人频道'],
    ['en-US', 'common.status.needs_setup', {}, 'Needs setup'],
    ['en-US', 'common.status', {}, 'Status'],
    ['zh-CN', 'common.status.needs_setup', {}, '需要配置'],
    ['zh-CN', 'common.errors.fileNotFound', { name: '<b>a.txt</b>' }, '文件不存在：<b>a.txt</b>'],
    ['fr', 'common.cancel', {}, 'Cancel'],
    ['zh-CN', 'terminal.toggle', { defaultValue: 'Terminal' }, 'Terminal'],
    ['en-US', 'no.such.key', {}, 'no.such.key'],
    ['en-US', 'chat.sidecarError.dll_missing', {}, 'A required system library is missing. Please reinstall the app or install its missing dependencies.'],
    ['zh-CN', 'chat.sidecarError.dll_missing', {}, '缺少必要的系统库，请重新安装应用或安装缺失的依赖。'],
  ])('%s %s %j gives %s', async (lang, key, options, text) => {
    const i18n = await instance(lang)
    expect(i18n.t(key, options)).toBe(text)
  })

  it('both languages hold every group with the same keys, English having its one singular form more', () => {
    const en = leaves(enUS)
    const zh = leaves(zhCN)
    expect(en.filter((k) => !zh.includes(k)).sort()).toEqual(['sidebar.channelMembers_one'])
    expect(zh.filter((k) => !en.includes(k))).toEqual([])
    const groups = [
      'common',
      'chat',
      'settings',
      'sidebar',
      'permissions',
      'messages',
      'tools',
      'voice',
      'integrations',
      'remote',
      'shortcuts',
      'assistants',
      'workspace',
      'llm',
      'channel',
    ]
    for (const g of groups) expect(Object.keys(enUS)).toContain(g)
    expect(leaves((enUS as Record<string, object>).common).length).toBe(41)
    expect(leaves((enUS as Record<string, object>).shortcuts).length).toBe(53)
  })
})

function flatten(tree: object, prefix = '', out = new Map<string, string>()): Map<string, string> {
  for (const [k, v] of Object.entries(tree)) {
    if (typeof v === 'string') out.set(prefix + k, v)
    else flatten(v as object, `${prefix}${k}.`, out)
  }
  return out
}

const enFlat = flatten(enUS)
const zhFlat = flatten(zhCN)
const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1])

describe('table integrity', () => {
  it('has no empty text in either language', () => {
    for (const [name, flat] of [
      ['en-US', enFlat],
      ['zh-CN', zhFlat],
    ] as const) {
      expect(
        [...flat].filter(([, v]) => v.trim() === '').map(([k]) => k),
        name,
      ).toEqual([])
    }
  })

  it('fills the same placeholders in Chinese as in English', () => {
    // Chinese has no singular form; its base text serves every count.
    const mismatched = [...enFlat]
      .map(([k, v]) => [k, placeholders(v), placeholders(zhFlat.get(k.replace(/_one$/, '')) ?? '')] as const)
      .filter(([, e, z]) => e.some((p) => !z.includes(p)))
    expect(mismatched).toEqual([])
  })

  it('uses only the interpolation syntax of the page', () => {
    // A stray single-brace or unclosed placeholder would show up verbatim on screen.
    for (const tree of [enUS, zhCN]) {
      const texts = JSON.stringify(tree)
      expect(texts).not.toMatch(/\{\{[^}]*$|\{\{\s*\}\}/)
    }
  })
})

describe('texts', () => {
  async function both() {
    const out: Record<string, (key: string, options?: Record<string, unknown>) => string> = {}
    for (const lang of ['en-US', 'zh-CN']) {
      localStorage.setItem('kova-language', lang)
      vi.resetModules()
      const { i18n } = await loadI18n()
      out[lang] = (key, options) => i18n.t(key, options ?? {})
    }
    return out
  }

  it.each([
    ['common.showPassword', 'Show', '显示'],
    [
      'common.errors.configCorruptedNoBackup',
      'Config file was corrupted and reset (backup failed; check ~/.kova/ permissions).',
      '配置文件已损坏并重置（备份失败，请检查 ~/.kova/ 权限）。',
    ],
    ['common.enabled', 'Enabled', '启用'],
    ['chat.sessionInitFailed', 'Session initialization failed. Try reloading the session.', '会话初始化失败，请尝试重新加载会话。'],
    ['chat.lostContext.message', "This session's context was lost. Continuing will start from scratch.", '该会话上下文已丢失，继续将从头开始'],
    ['chat.placeholder', 'Type your message...', '输入消息...'],
    ['chat.initializingSession', 'Initializing session... type ahead!', '正在初始化会话…可以先输入！'],
    ['chat.transcriptionTimeout', 'Transcription timed out. Please try again.', '转写超时，请重试。'],
    ['chat.startVoiceInput', 'Start voice input', '开始语音输入'],
    ['chat.pendingOperation.actions.chooseAnotherAgent', 'Choose another agent', '选择其他智能体'],
    ['settings.tabs.general', 'General', '通用'],
    ['settings.tabs.agents', 'Agents', '智能体'],
    ['settings.tabs.integrations', 'Integrations', '集成'],
    ['settings.tabs.remote', 'Phone Remote', '手机远程'],
    ['settings.tabs.advanced', 'Advanced', '高级'],
    ['settings.about.module.remote', 'Remote access', '远程访问'],
    ['settings.about.recheckForUpdates', 'Check Again', '重新检查'],
    ['settings.general.loginTo', 'Log in to {{agent}}', '登录 {{agent}}'],
    ['settings.privacy.anonIdNone', '(none yet)', '（尚未生成）'],
    ['settings.opencode.providers.testStatus.network', 'Network error', '网络错误'],
    ['settings.aiProvider.customBaseUrl', 'Custom URL', '自定义地址'],
    ['sidebar.newChatButton', '+ New Chat', '+ 新建聊天'],
    ['sidebar.triggers', 'Scheduled tasks', '定时任务'],
    ['sidebar.update.download', 'Download v{{version}}', '下载 v{{version}}'],
    ['sidebar.time.hoursAgo', '{{count}}h ago', '{{count}}小时前'],
    ['sidebar.deleteConfirm.cancel', 'Cancel', '取消'],
    ['permissions.request', 'Permission Request', '权限请求'],
    ['messages.source.scheduled', 'Scheduled', '定时任务'],
    ['messages.source.team', 'Teammate', '队友'],
    ['messages.attachedImageAlt', 'Attached image', '附加图片'],
    ['tools.status.done', 'Done', '完成'],
    ['tools.status.pending', 'Pending', '等待中'],
    ['tools.showMoreLines', 'Show more ({{count}} more lines)', '展开更多（还有 {{count}} 行）'],
    ['voice.globalVoiceNoProvider', 'Global voice input requires a speech provider. Please select one above.', '全局语音输入需要先选择语音识别服务。'],
    ['voice.accessTokenPlaceholder', 'Access token', 'Access Token'],
    ['voice.modelDescriptions.qwen3Asr17', 'Balanced accuracy and speed for everyday dictation', '适合日常语音输入，准确率和速度较均衡'],
    ['voice.modelDescriptions.qwen3Asr06', 'Smaller and faster for quick local transcription', '更小更快，适合轻量本地转写'],
    ['voice.modelAutoHealed', 'Local model switched', '已自动切换本地模型'],
    ['voice.ffmpegInstallLinux', 'sudo apt install ffmpeg', 'sudo apt install ffmpeg'],
    ['integrations.mcp.validation.bannerTitle', 'This MCP server has invalid configuration', '该 MCP 服务器配置不完整'],
    ['integrations.mcp.fromAgent', 'From Agent', '来自智能体'],
    ['integrations.feishu.appSecretPlaceholder', 'Paste app secret', '粘贴 App Secret'],
    ['integrations.feishu.errorPrefix', 'Error: ', '错误：'],
    ['remote.qr.altText', 'QR Code for device pairing', '设备配对二维码'],
    ['remote.applyAndReconnect', 'Apply and Reconnect', '应用并重连'],
    ['remote.tailscaleRetry', 'Retry', '重新检测'],
    ['remote.paste', 'Paste', '粘贴'],
    ['shortcuts.title', 'Keyboard Shortcuts', '键盘快捷键'],
    ['shortcuts.groups.voiceMode', 'Voice & Mode', '语音与模式'],
    ['assistants.triggers.running', 'Running...', '运行中...'],
    ['assistants.skills.emptyState', 'No skills installed yet.', '还没有安装技能。'],
    ['assistants.personas.idPlaceholder', 'e.g. code-reviewer, ppt-designer', '如 code-reviewer、ppt-designer'],
    ['assistants.projectPicker.recent', 'Recent', '最近'],
    ['workspace.preview.openInBrowser', 'Open in browser', '在浏览器中打开'],
    ['workspace.preview.searchResultsTruncated', 'Search incomplete. Use a full path or refine the selection.', '搜索未完成。请使用完整路径或缩小选择范围。'],
    ['workspace.refresh', 'Refresh', '刷新'],
    [
      'llm.binaryNotFound',
      'llama-server not found. For development, install via: brew install llama.cpp',
      '未找到 llama-server。开发环境请运行：brew install llama.cpp',
    ],
    ['llm.server.ready', 'Running', '运行中'],
    ['llm.test', 'Test', '测试'],
    ['channel.tasks.empty', 'No tasks yet.', '暂无任务。'],
    ['channel.members.status.thinking', 'Working', '工作中'],
    ['channel.members.collapseSection', 'Collapse members section', '收起成员区域'],
  ])('%s reads %j / %j', async (key, english, chinese) => {
    const t = await both()
    expect(enFlat.get(key)).toBe(english)
    expect(zhFlat.get(key)).toBe(chinese)
    expect(t['en-US'](key)).toBe(english)
    expect(t['zh-CN'](key)).toBe(chinese)
  })

  it.each([
    ['assistants.personas.confirmDelete', 'Delete persona "a&b"?', '删除角色 "a&b"？'],
    ['assistants.triggers.confirmDelete', 'Delete trigger "a&b"?', '删除触发器 "a&b"？'],
    ['workspace.preview.findFromSelection', 'Find "a&b"', '查找 "a&b"'],
    ['workspace.preview.searchingSelection', 'Searching "a&b"', '正在查找 "a&b"'],
    ['workspace.import.conflictSingle', '"a&b" already exists in the target folder.', '目标文件夹中已存在 "a&b"。'],
  ])('%s puts the name between quotes, unescaped', async (key, english, chinese) => {
    const t = await both()
    expect(t['en-US'](key, { name: 'a&b' })).toBe(english)
    expect(t['zh-CN'](key, { name: 'a&b' })).toBe(chinese)
  })

  it('starts new skills and personas from a template in the page language', async () => {
    const t = await both()
    expect(t['en-US']('assistants.skills.defaultTemplate')).toBe(
      '---\nname: My Skill\ndescription: A brief description\n---\n\n# Instructions\n\nDescribe what the agent should do when this skill is activated.\n',
    )
    const persona = t['zh-CN']('assistants.personas.defaultTemplate').split('\n')
    expect(persona).toEqual([
      '---',
      'name: 我的角色',
      'description: 角色的简要描述',
      '---',
      '',
      '你是一个专注于...的有用助手',
      '',
      '## 准则',
      '',
      '- 简洁明了',
      '- 专注于...',
      '',
    ])
  })

  it.each([
    'voice.modeToggle',
    'voice.asrPostProcessRemoteCapabilityLoading',
    'settings.general.scheduledTasks',
    'settings.general.defaultCronCwdHelp',
    'settings.aiProvider.authApiRemoteDesc',
    'llm.remoteUnsupportedAvx2',
    'chat.cmdClickDefault',
    'remote.remoteSidecars.title',
    'terminal.toggle',
  ])('%s has no entry, so the English default of the call shows in both languages', async (key) => {
    const t = await both()
    expect(enFlat.has(key)).toBe(false)
    expect(zhFlat.has(key)).toBe(false)
    for (const lang of ['en-US', 'zh-CN']) expect(t[lang](key, { defaultValue: 'English default' })).toBe('English default')
  })
})
