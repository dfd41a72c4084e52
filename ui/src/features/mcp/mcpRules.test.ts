import { describe, expect, it } from 'vitest'
import {
  buildServerPayload,
  EMPTY_FORM,
  formFromServer,
  groupServers,
  isConfigured,
  readManifests,
  readServer,
  readServers,
  statusDot,
  toggleBlocked,
  type McpForm,
  type McpServer,
} from './mcpRules'

const server = (fields: Partial<McpServer> & { name: string }): McpServer => ({
  builtin: false,
  transport: 'stdio',
  enabled: true,
  validationIssues: [],
  ...fields,
})

const manifests = readManifests([
  {
    name: 'feishu',
    icon: 'MessageSquare',
    label: 'integrations.feishu.title',
    configSchema: [{ key: 'appId', label: 'x', type: 'text' }],
    hasLiveStatus: true,
  },
  { name: 'seedream', icon: 'Image', label: 'integrations.seedream.title', configSchema: [{ key: 'key', label: 'k', type: 'password' }] },
  { name: 'document', icon: 'FileText', label: 'integrations.document.title', configSchema: [] },
])

describe('reading registry data', () => {
  it('drops entries without a name and fields of the wrong type', () => {
    const list = readServers([
      null,
      { name: '' },
      { name: 'odd', transport: 5, enabled: 'yes', args: ['a', 2], env: { A: '1', B: 2 }, validationIssues: [{ kind: 'bad_transport', value: 7 }, 'x'] },
    ])
    expect(list).toEqual([
      {
        name: 'odd',
        builtin: false,
        source: undefined,
        transport: 'stdio',
        enabled: false,
        command: undefined,
        args: ['a'],
        url: undefined,
        env: { A: '1' },
        manifest: undefined,
        validationIssues: [{ kind: 'bad_transport', field: undefined, value: '7' }],
      },
    ])
    expect(readServers('nope')).toEqual([])
    expect(readManifests([{ name: 'm', configSchema: [{ key: 'a', required: false }, { label: 'no key' }], statusDisplay: 'x' }])).toEqual([
      {
        name: 'm',
        icon: '',
        label: '',
        description: '',
        configSchema: [{ key: 'a', label: 'a', type: 'text', placeholder: undefined, required: false }],
        statusDisplay: [],
        hasLiveStatus: false,
      },
    ])
  })
})

describe('grouping and status', () => {
  it('orders built-in servers by manifest (unknown first) and keeps the backend order for the rest', () => {
    const servers = [
      server({ name: 'mine' }),
      server({ name: 'document', builtin: true }),
      server({ name: 'claude-found', source: 'agent' }),
      server({ name: 'feishu', builtin: true }),
      server({ name: 'mystery', builtin: true }),
      server({ name: 'other' }),
    ]
    const groups = groupServers(servers, manifests)
    expect(groups.builtin.map((s) => s.name)).toEqual(['mystery', 'feishu', 'document'])
    expect(groups.custom.map((s) => s.name)).toEqual(['mine', 'other'])
    expect(groups.fromAgent.map((s) => s.name)).toEqual(['claude-found'])
  })

  it.each([
    ['no manifest', server({ name: 'a' }), undefined, true, 'green'],
    ['no manifest, off', server({ name: 'a', enabled: false }), undefined, true, 'yellow'],
    ['empty schema with a command', server({ name: 'document', command: 'doc' }), manifests[2], true, 'green'],
    ['empty schema without a command', server({ name: 'document' }), manifests[2], false, 'grey'],
    ['schema with env', server({ name: 'feishu', env: { appId: 'x' } }), manifests[0], true, 'green'],
    ['schema with empty env', server({ name: 'feishu', env: {} }), manifests[0], false, 'grey'],
    ['issues win', server({ name: 'a', validationIssues: [{ kind: 'missing_field', field: 'command' }] }), undefined, true, 'red'],
  ] as const)('%s', (_name, s, manifest, configured, dot) => {
    expect(isConfigured(s, manifest)).toBe(configured)
    expect(statusDot(s, manifest)).toBe(dot)
  })

  it('an invalid server can be switched off but not on', () => {
    const issues = [{ kind: 'missing_field', field: 'url' }]
    expect(toggleBlocked(server({ name: 'a', enabled: false, validationIssues: issues }))).toBe(true)
    expect(toggleBlocked(server({ name: 'a', enabled: true, validationIssues: issues }))).toBe(false)
    expect(toggleBlocked(server({ name: 'a', enabled: false }))).toBe(false)
  })
})

describe('the server an edit sends', () => {
  const form = (fields: Partial<McpForm>): McpForm => ({ ...EMPTY_FORM, name: 'fs', command: 'npx', ...fields })

  it.each([
    ['blank name', form({ name: '  ' }), undefined, { error: 'nameRequired' }],
    ['blank command', form({ command: ' ' }), undefined, { error: 'commandRequired' }],
    ['blank url for http', form({ transport: 'http' }), undefined, { error: 'urlRequired' }],
    [
      'runs of spaces and tabs split the arguments',
      form({ name: ' fs ', command: ' npx ', args: ' -y \t pkg   /a ' }),
      undefined,
      { server: { name: 'fs', transport: 'stdio', enabled: true, command: 'npx', args: ['-y', 'pkg', '/a'] } },
    ],
    ['arguments of only spaces send none', form({ args: '   ' }), undefined, { server: { name: 'fs', transport: 'stdio', enabled: true, command: 'npx' } }],
    [
      'env: blank keys dropped, values keep spaces, a later key wins',
      form({
        env: [
          { key: ' A ', value: ' one ' },
          { key: '  ', value: 'x' },
          { key: 'A', value: 'two ' },
          { key: 'B', value: '' },
        ],
      }),
      undefined,
      { server: { name: 'fs', transport: 'stdio', enabled: true, command: 'npx', env: { A: 'two ', B: '' } } },
    ],
    [
      'stdio changed to http sends the url only, keeps enabled',
      form({ transport: 'http', url: ' http://localhost:3000/mcp ', args: '-y x' }),
      server({ name: 'fs', enabled: false }),
      { server: { name: 'fs', transport: 'http', enabled: false, url: 'http://localhost:3000/mcp' } },
    ],
  ] as const)('%s', (_name, f, existing, expected) => {
    expect(buildServerPayload(f, existing)).toEqual(expected)
  })

  it('fills the form from a server', () => {
    expect(formFromServer(readServer({ name: 'x', transport: 'sse', url: 'u', args: ['a', 'b'], env: { K: 'v', L: 'w' } })!)).toEqual({
      name: 'x',
      transport: 'sse',
      command: '',
      args: 'a b',
      url: 'u',
      env: [
        { key: 'K', value: 'v' },
        { key: 'L', value: 'w' },
      ],
    })
  })
})
