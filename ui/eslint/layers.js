// The pages import one way: app -> features -> shared code. Within the shared code, shell is the
// bottom, lib sits on it, the store and the kit (components/ui) sit on lib, and the shared views
// (the rest of components/: Markdown, the composer, the message views) sit on the store and the kit.
// A feature reaches another feature only through that feature's index.
import path from 'node:path'

// Which shared folders each shared folder may import from.
const SHARED = {
  shell: ['shell'],
  lib: ['lib', 'shell'],
  store: ['store', 'lib', 'shell'],
  components: ['components', 'lib', 'shell'],
}
// The shared views draw the application's state; the kit does not.
const VIEWS_ALSO = ['store']

// Where a file sits: { layer: 'app' } | { layer: 'feature', name, rest } | { layer: 'shared', name, kit? } | null
function placeOf(file, srcDir) {
  const relative = path.relative(srcDir, file)
  if (relative.startsWith('..') || path.isAbsolute(relative)) return null
  const [top, second, ...rest] = relative.split(path.sep)
  if (top === 'app') return { layer: 'app' }
  if (top === 'features' && second) return { layer: 'feature', name: second, rest: rest.join('/') }
  if (top === 'components') return { layer: 'shared', name: top, kit: second === 'ui' }
  if (Object.hasOwn(SHARED, top)) return { layer: 'shared', name: top }
  return null
}

const isIndex = (rest) => rest === '' || /^index(\.tsx?)?$/.test(rest)

function problem(from, to) {
  if (from.layer === 'app') return null
  if (to.layer === 'app') return 'Only the app imports from app/.'
  if (from.layer === 'feature') {
    if (to.layer !== 'feature' || to.name === from.name) return null
    if (isIndex(to.rest)) return null
    return `A feature reaches features/${to.name} only through its index ('features/${to.name}').`
  }
  // Shared code.
  if (to.layer === 'feature') return `Shared code (${from.name}/) imports no feature (features/${to.name}).`
  const allowed = from.name === 'components' && !from.kit ? [...SHARED.components, ...VIEWS_ALSO] : SHARED[from.name]
  if (!allowed.includes(to.name)) {
    return `${from.name}/ may import only from ${allowed.map((name) => name + '/').join(', ')}, not from ${to.name}/.`
  }
  if (from.kit && to.name === 'components' && !to.kit) return 'The kit (components/ui/) imports no shared view.'
  return null
}

const importDirection = {
  meta: {
    type: 'problem',
    docs: { description: 'Keep the one-way import order of the page layers.' },
    schema: [{ type: 'object', properties: { srcDir: { type: 'string' } }, additionalProperties: false }],
  },
  create(context) {
    const srcDir = path.resolve(context.cwd, context.options[0]?.srcDir ?? 'src')
    const file = context.filename
    const from = placeOf(file, srcDir)
    if (!from) return {}
    const check = (node) => {
      if (!node || node.type !== 'Literal' || typeof node.value !== 'string') return
      const specifier = node.value.split('?')[0]
      if (!specifier.startsWith('.')) return
      const to = placeOf(path.resolve(path.dirname(file), specifier), srcDir)
      if (!to) return
      const message = problem(from, to)
      if (message) context.report({ node, message })
    }
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
      // vi.mock('../path') reaches into a module as much as an import does.
      CallExpression: (node) => {
        const callee = node.callee
        if (callee.type === 'MemberExpression' && callee.object.name === 'vi' && ['mock', 'doMock'].includes(callee.property.name)) {
          check(node.arguments[0])
        }
      },
    }
  },
}

export default { rules: { 'import-direction': importDirection } }
