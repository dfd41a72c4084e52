import js from '@eslint/js'
import globals from 'globals'
import reactHooks from 'eslint-plugin-react-hooks'
import { importX } from 'eslint-plugin-import-x'
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript'
import tseslint from 'typescript-eslint'
import layers from './eslint/layers.js'

const NO_TOP_LEVEL_AWAIT = {
  selector: 'AwaitExpression:not(:function AwaitExpression), ForOfStatement[await=true]:not(:function ForOfStatement)',
  message: 'No top-level await in page modules: export a promise and let the bootstrap wait for it.',
}

// A call to invoke (or a shell call) whose first argument is a literal shaped like a shell command:
// snake_case, or plugin:name|command. The sidecar's channels are dotted and pass.
const NO_SHELL_COMMAND_NAME = {
  selector:
    'CallExpression:matches([callee.name=/^(invoke|call)$/], [callee.property.name=/^(invoke|call)$/])' +
    '[arguments.0.value=/^(plugin:[a-z-]+[|][a-z_]+|[a-z]+(_[a-z]+)+)$/]',
  message: 'Shell commands are named only in src/shell: call its typed function (src/shell/commands).',
}

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      globals: globals.browser,
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  // The page layers (see src/README.md): one-way imports and no cycles.
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: { 'import-x': importX, layers },
    settings: {
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: 'tsconfig.app.json' })],
    },
    rules: {
      'layers/import-direction': 'error',
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
    },
  },
  // WebKit resolves a second import() of a module whose imports still wait on a top-level await
  // before that module's body has run; the page imports its root twice, so none may use one.
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}', 'src/testing/**'],
    rules: { 'no-restricted-syntax': ['error', NO_TOP_LEVEL_AWAIT] },
  },
  // The shell's commands are named only in src/shell, whose typed calls both sides test against one list.
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}', 'src/testing/**', 'src/shell/**'],
    rules: { 'no-restricted-syntax': ['error', NO_TOP_LEVEL_AWAIT, NO_SHELL_COMMAND_NAME] },
  },
)
