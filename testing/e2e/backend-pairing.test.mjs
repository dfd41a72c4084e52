// The pairing store through IPC from the main page of the real app: the desktop master secret and
// the paired-sidecars list in ~/.kova of a temporary HOME, their texts, bytes, modes and backups,
// and bad files or folders that must give an error text, never a crash or a hang.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { appSkipReason, launchApp } from '../lib/index.js';
import { invokeAsText, invokeFromPage, makeReadOnlyDir } from '../lib/backend-helpers.js';

const skip = appSkipReason();

const SECRET = 'desktop-master-secret';
const LIST = 'desktop-paired-sidecars.json';
const LENGTH_ERROR = 'desktop master secret must be 64 hex characters';
const HEX_ERROR = 'desktop master secret must be hex encoded';
const EMPTY_STORE_FILE = '{\n  "activeId": null,\n  "sidecars": []\n}';
const HEX = '0123456789abcdef'.repeat(4);

const mode = (p) => fs.statSync(p).mode & 0o777;

const entry = (over = {}) => ({
  id: 'a1', name: 'Desk', routeType: 'relay', endpoint: 'wss://relay.example/fallback',
  sidecarDeviceId: 'dev-1', sidecarContentPubKey: 'pub-1', pairedAt: '2026-01-02T03:04:05Z', ...over,
});

describe('pairing store through IPC', { skip: skip ?? false }, () => {
  let app;
  let driver;
  let kova;
  let undoReadOnly = null;
  const secretPath = () => path.join(kova, SECRET);
  const listPath = () => path.join(kova, LIST);
  const invoke = (cmd, args) => invokeFromPage(driver, cmd, args);
  const putKova = (name, content) => {
    fs.mkdirSync(kova, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(kova, name), content);
  };
  const entries = () => (fs.existsSync(kova) ? fs.readdirSync(kova).sort() : null);
  const rejected = (error) => ({ ok: false, type: 'string', error });
  const resolved = (value) => ({ ok: true, value });
  // After bad input the app must still answer, and answer right.
  const assertAnswering = async () => {
    assert.deepEqual(await invoke('plugin:app|name'), resolved('Kovabox'), 'the app still answers');
  };

  before(async () => {
    app = await launchApp({ waitForBackend: false });
    driver = app.driver;
    kova = app.kovaDir;
  });
  after(async () => {
    undoReadOnly?.();
    if (app) await app.stop();
  });
  beforeEach(() => {
    undoReadOnly?.();
    undoReadOnly = null;
    // rmSync does not follow a link planted at ~/.kova
    fs.rmSync(kova, { recursive: true, force: true });
  });

  describe('desktop master secret', () => {
    test('without ~/.kova it reads null and creates nothing', async () => {
      assert.deepEqual(await invoke('read_desktop_master_secret'), resolved(null));
      assert.equal(fs.existsSync(kova), false);
    });

    test('a write stores the canonical 64 digits alone, 0600 in a 0700 folder, with no temp file left', async () => {
      assert.deepEqual(await invoke('write_desktop_master_secret', { hex: `  \t${HEX.toUpperCase()}\n ` }), resolved(null));
      assert.equal(fs.readFileSync(secretPath(), 'latin1'), HEX);
      assert.equal(mode(secretPath()), 0o600);
      assert.equal(mode(kova), 0o700);
      assert.deepEqual(entries(), [SECRET]);
      assert.deepEqual(await invoke('read_desktop_master_secret'), resolved(HEX));

      // A second write replaces it, keeping the mode and leaving nothing beside it.
      const other = 'f'.repeat(64);
      assert.deepEqual(await invoke('write_desktop_master_secret', { hex: other, extra: 'ignored' }), resolved(null));
      assert.equal(fs.readFileSync(secretPath(), 'latin1'), other);
      assert.equal(mode(secretPath()), 0o600);
      assert.deepEqual(entries(), [SECRET]);
    });

    test('a file in another form reads as the canonical value and keeps its bytes', async () => {
      for (const text of [`${HEX}\n`, HEX.toUpperCase(), `\u00a0 ${HEX}\r\n\u3000`]) {
        putKova(SECRET, text);
        assert.deepEqual(await invoke('read_desktop_master_secret'), resolved(HEX), JSON.stringify(text));
        assert.equal(fs.readFileSync(secretPath(), 'utf8'), text, 'the read does not rewrite the file');
      }
    });

    const badValues = [
      { name: 'empty', text: '', error: LENGTH_ERROR },
      { name: 'only white space', text: ' \n\t ', error: LENGTH_ERROR },
      { name: '63 digits', text: HEX.slice(1), error: LENGTH_ERROR },
      { name: '65 digits', text: `${HEX}0`, error: LENGTH_ERROR },
      { name: 'a short text that is not hex either', text: 'xyz', error: LENGTH_ERROR },
      { name: '64 characters with one g', text: `${HEX.slice(0, 63)}g`, error: HEX_ERROR },
      { name: 'a byte order mark before 64 digits', text: `\ufeff${HEX}`, error: LENGTH_ERROR },
      { name: '62 digits and one two-byte character (64 bytes)', text: `${HEX.slice(0, 62)}é`, error: HEX_ERROR },
      { name: 'white space inside', text: `${HEX.slice(0, 32)} ${HEX.slice(33)}`, error: HEX_ERROR },
    ];
    for (const c of badValues) {
      test(`${c.name}: the read and the write reject with the secret's own text`, async () => {
        putKova(SECRET, c.text);
        assert.deepEqual(await invoke('read_desktop_master_secret'), rejected(c.error), 'read of the file');

        // A rejected write leaves the stored secret as it was.
        putKova(SECRET, HEX);
        assert.deepEqual(await invoke('write_desktop_master_secret', { hex: c.text }), rejected(c.error), 'write');
        assert.equal(fs.readFileSync(secretPath(), 'latin1'), HEX);
        assert.deepEqual(entries(), [SECRET]);
      });
    }

    test('a write without hex, or with a hex that is not a text, is an argument error and writes nothing', async () => {
      const cmd = 'write_desktop_master_secret';
      assert.deepEqual(await invoke(cmd, {}),
        rejected(`invalid args \`hex\` for command \`${cmd}\`: command ${cmd} missing required key hex`));
      assert.deepEqual(await invoke(cmd, { Hex: HEX }),
        rejected(`invalid args \`hex\` for command \`${cmd}\`: command ${cmd} missing required key hex`));
      assert.deepEqual(await invoke(cmd, { hex: 5 }),
        rejected(`invalid args \`hex\` for command \`${cmd}\`: invalid type: integer \`5\`, expected a string`));
      assert.deepEqual(await invoke(cmd, { hex: null }),
        rejected(`invalid args \`hex\` for command \`${cmd}\`: invalid type: null, expected a string`));
      assert.equal(fs.existsSync(kova), false);
    });

    test('what is not a regular file at the path is refused without following or blocking', async (t) => {
      const outside = path.join(app.sandbox.root, 'outside-secret');
      fs.writeFileSync(outside, HEX);
      t.after(() => fs.rmSync(outside, { force: true }));
      const notRegular = () => rejected(`failed to read ${secretPath()}: ${secretPath()} is not a regular file`);
      const kinds = [
        { name: 'a FIFO', make: () => execFileSync('mkfifo', ['-m', '600', secretPath()]) },
        { name: 'a symbolic link to a good secret', make: () => fs.symlinkSync(outside, secretPath()) },
        { name: 'a dangling symbolic link', make: () => fs.symlinkSync(path.join(kova, 'nowhere'), secretPath()) },
        { name: 'a folder', make: () => fs.mkdirSync(secretPath()) },
      ];
      for (const k of kinds) {
        fs.rmSync(kova, { recursive: true, force: true });
        fs.mkdirSync(kova, { mode: 0o700 });
        k.make();
        assert.deepEqual(await invoke('read_desktop_master_secret'), notRegular(), k.name);
        await assertAnswering();
        if (k.name !== 'a folder') {
          // A write replaces the thing itself; a link's target stays untouched.
          assert.deepEqual(await invoke('write_desktop_master_secret', { hex: 'e'.repeat(64) }), resolved(null), `write over ${k.name}`);
          assert.ok(fs.lstatSync(secretPath()).isFile(), `a regular file replaced ${k.name}`);
          assert.equal(fs.readFileSync(secretPath(), 'latin1'), 'e'.repeat(64));
        } else {
          assert.deepEqual(await invoke('write_desktop_master_secret', { hex: 'e'.repeat(64) }),
            rejected(`failed to write ${secretPath()}: Is a directory`));
          assert.ok(fs.statSync(secretPath()).isDirectory());
        }
        assert.equal(fs.readFileSync(outside, 'latin1'), HEX, 'the link target is untouched');
        assert.deepEqual(entries().filter((n) => n.endsWith('.tmp')), [], 'no temp file left');
      }
    });

    test('a file that is not UTF-8 or larger than the cap is a read error', async () => {
      putKova(SECRET, Buffer.from([...Buffer.from(HEX.slice(0, 63)), 0xff]));
      assert.deepEqual(await invoke('read_desktop_master_secret'),
        rejected(`failed to read ${secretPath()}: stream did not contain valid UTF-8`));
      putKova(SECRET, Buffer.alloc(16 * 1024 * 1024 + 1, 0x30));
      assert.deepEqual(await invoke('read_desktop_master_secret'),
        rejected(`failed to read ${secretPath()}: ${secretPath()} is larger than 16777216 bytes`));
      await assertAnswering();
    });
  });

  describe('paired-sidecars list', () => {
    test('without a file it reads as the empty store and creates nothing', async () => {
      assert.deepEqual(await invokeAsText(driver, 'read_paired_sidecars'), { ok: true, text: '{"activeId":null,"sidecars":[]}' });
      assert.equal(fs.existsSync(kova), false);
      fs.mkdirSync(kova, { mode: 0o700 });
      assert.deepEqual(await invokeAsText(driver, 'read_paired_sidecars'), { ok: true, text: '{"activeId":null,"sidecars":[]}' });
      assert.deepEqual(entries(), []);
    });

    test('the empty store is written as its four lines, 0600 in a created 0700 folder, no temp file', async () => {
      assert.deepEqual(await invoke('write_paired_sidecars', { data: { sidecars: [] } }), resolved(null));
      assert.equal(fs.readFileSync(listPath(), 'latin1'), EMPTY_STORE_FILE);
      assert.equal(mode(listPath()), 0o600);
      assert.equal(mode(kova), 0o700);
      assert.deepEqual(entries(), [LIST]);
    });

    test('entries round-trip in key order: optional keys only when set, unknown keys dropped, texts escaped', async () => {
      const data = {
        extraTop: { any: ['thing'] },
        sidecars: [
          // Keys out of order, relayUrl null, an unknown key: stored in table order without both.
          { pairedAt: 'p1', sidecarContentPubKey: 'k1', relayUrl: null, unknownKey: 1, sidecarDeviceId: 'd1',
            endpoint: 'e1', routeType: 'tailscale', name: 'line\nbreak "quoted" \\ \u0001\u001f 中文', id: 'a1' },
          entry({ id: 'a2', routeType: 'relay', relayUrl: 'wss://relay.example', sessionKeyEstablishedAt: '2026-02-03T04:05:06Z' }),
          entry({ id: 'a3', routeType: 'tunnel', sessionKeyEstablishedAt: null, name: '' }),
        ],
        activeId: 'not-an-entry',
      };
      assert.deepEqual(await invoke('write_paired_sidecars', { data }), resolved(null));
      const expectedFile = [
        '{',
        '  "activeId": "not-an-entry",',
        '  "sidecars": [',
        '    {',
        '      "id": "a1",',
        '      "name": "line\\nbreak \\"quoted\\" \\\\ \\u0001\\u001f 中文",',
        '      "routeType": "tailscale",',
        '      "endpoint": "e1",',
        '      "sidecarDeviceId": "d1",',
        '      "sidecarContentPubKey": "k1",',
        '      "pairedAt": "p1"',
        '    },',
        '    {',
        '      "id": "a2",',
        '      "name": "Desk",',
        '      "routeType": "relay",',
        '      "endpoint": "wss://relay.example/fallback",',
        '      "relayUrl": "wss://relay.example",',
        '      "sidecarDeviceId": "dev-1",',
        '      "sidecarContentPubKey": "pub-1",',
        '      "sessionKeyEstablishedAt": "2026-02-03T04:05:06Z",',
        '      "pairedAt": "2026-01-02T03:04:05Z"',
        '    },',
        '    {',
        '      "id": "a3",',
        '      "name": "",',
        '      "routeType": "tunnel",',
        '      "endpoint": "wss://relay.example/fallback",',
        '      "sidecarDeviceId": "dev-1",',
        '      "sidecarContentPubKey": "pub-1",',
        '      "pairedAt": "2026-01-02T03:04:05Z"',
        '    }',
        '  ]',
        '}',
      ].join('\n');
      assert.equal(fs.readFileSync(listPath(), 'utf8'), expectedFile);

      const read = await invokeAsText(driver, 'read_paired_sidecars');
      assert.equal(read.ok, true, JSON.stringify(read));
      const compact = expectedFile.split('\n').map((l) => l.trim()).join('').replaceAll('": ', '":');
      assert.equal(read.text, compact, 'the result form: same keys, order and omissions, no white space');
      assert.equal(JSON.parse(read.text).sidecars[0].name, data.sidecars[0].name);
    });

    // Complaints of the reader about the file, with the position at which it stopped.
    const badFiles = [
      { name: 'only activeId', text: '{"activeId": null}', complaint: 'missing field `sidecars` at line 1 column 18' },
      {
        name: 'an entry with the route type "lan" (the other entries are not returned either)',
        text: JSON.stringify({ sidecars: [entry(), entry({ id: 'b', routeType: 'lan' })] }),
        complaint: /^unknown variant `lan`, expected one of `relay`, `tailscale`, `tunnel` at line 1 column \d+$/,
      },
      {
        name: 'an entry without name and pairedAt',
        text: '{"sidecars":[{"id":"a","routeType":"relay","endpoint":"e","sidecarDeviceId":"d","sidecarContentPubKey":"k"}]}',
        complaint: 'missing field `name` at line 1 column 107',
      },
      { name: 'a number for a text', text: '{"sidecars": [{"id":"a","name":5}]}', complaint: 'invalid type: integer `5`, expected a string at line 1 column 32' },
      { name: 'null for a required text', text: '{"sidecars":[{"id":null}]}', complaint: 'invalid type: null, expected a string at line 1 column 23' },
      { name: 'an object for the list', text: '{"sidecars": {}}', complaint: 'invalid type: map, expected a sequence at line 1 column 13' },
      { name: 'a list for the whole file', text: '[]', complaint: 'invalid type: sequence, expected struct PairedSidecarsFile at line 1 column 0' },
      { name: 'a key twice', text: '{"sidecars": [{"id":"a","id":"b"}]}', complaint: 'duplicate field `id` at line 1 column 28' },
      { name: 'text after the closing brace', text: '{"sidecars": []} x', complaint: 'trailing characters at line 1 column 18' },
      { name: 'an empty file', text: '', complaint: 'EOF while parsing a value at line 1 column 0' },
      { name: 'a byte order mark', text: '\ufeff{"sidecars": []}', complaint: 'expected value at line 1 column 1' },
      {
        name: 'a truncated file',
        text: (() => {
          const whole = JSON.stringify({ activeId: null, sidecars: [entry()] }, null, 2);
          return whole.slice(0, whole.indexOf('"dev-1"') + 3);
        })(),
        complaint: /^EOF while parsing a string at line 9 column \d+$/,
      },
      {
        name: 'deep nesting under an unknown key',
        text: `{"x": ${'['.repeat(100000)}${']'.repeat(100000)}, "sidecars": []}`,
        complaint: 'recursion limit exceeded at line 1 column 134',
      },
    ];
    for (const c of badFiles) {
      test(`a file with ${c.name} is rejected with the reader's complaint and kept`, async () => {
        putKova(LIST, c.text);
        const out = await invoke('read_paired_sidecars');
        const prefix = `failed to parse ${listPath()}: `;
        assert.equal(out.ok, false, JSON.stringify(out));
        assert.equal(out.type, 'string');
        assert.ok(out.error.startsWith(prefix), out.error);
        if (typeof c.complaint === 'string') assert.equal(out.error.slice(prefix.length), c.complaint);
        else assert.match(out.error.slice(prefix.length), c.complaint);
        assert.equal(fs.readFileSync(listPath(), 'utf8'), c.text, 'a failed load changes nothing');
        assert.deepEqual(entries(), [LIST]);
      });
    }

    test('a file that is not UTF-8, too large, or not a regular file is a read error', async () => {
      const cases = [
        { name: 'binary', make: () => putKova(LIST, Buffer.from([0x7b, 0x00, 0xff, 0xfe, 0x80, 0x7d])), detail: 'stream did not contain valid UTF-8' },
        { name: 'larger than the cap', make: () => putKova(LIST, Buffer.alloc(16 * 1024 * 1024 + 1, 0x20)), detail: `${listPath()} is larger than 16777216 bytes` },
        { name: 'a FIFO', make: () => { fs.mkdirSync(kova, { mode: 0o700 }); execFileSync('mkfifo', [listPath()]); }, detail: `${listPath()} is not a regular file` },
        { name: 'a symbolic link', make: () => { putKova('elsewhere.json', '{"sidecars":[]}'); fs.symlinkSync(path.join(kova, 'elsewhere.json'), listPath()); }, detail: `${listPath()} is not a regular file` },
      ];
      for (const c of cases) {
        fs.rmSync(kova, { recursive: true, force: true });
        c.make();
        assert.deepEqual(await invoke('read_paired_sidecars'), rejected(`failed to read ${listPath()}: ${c.detail}`), c.name);
        await assertAnswering();
      }
    });

    test('~/.kova that is a file fails the read and the write with the path named', async () => {
      fs.writeFileSync(kova, 'not a folder');
      assert.deepEqual(await invoke('read_paired_sidecars'), rejected(`failed to read ${listPath()}: ${kova} is not a directory`));
      assert.deepEqual(await invoke('read_desktop_master_secret'), rejected(`failed to read ${secretPath()}: ${kova} is not a directory`));
      assert.deepEqual(await invoke('write_paired_sidecars', { data: { sidecars: [] } }), rejected(`failed to write ${listPath()}: ${kova} is not a directory`));
      assert.deepEqual(await invoke('write_desktop_master_secret', { hex: 'ab'.repeat(32) }),
        rejected(`failed to write ${secretPath()}: ${kova} is not a directory`));
      assert.equal(fs.readFileSync(kova, 'utf8'), 'not a folder');
    });

    test('a list that does not load is kept as a 0600 .bak before the write replaces it; a loadable one is not', async () => {
      const cases = [
        { name: 'a "lan" entry', text: JSON.stringify({ activeId: 'b', sidecars: [entry({ id: 'b', routeType: 'lan' })] }, null, 2) },
        { name: 'broken JSON', text: '{ "sidecars": [ {' },
        { name: 'binary', text: Buffer.from([0xff, 0xfe, 0x00, 0x7b]) },
        { name: 'more than the read cap', text: Buffer.alloc(16 * 1024 * 1024 + 7, 0x20) },
      ];
      for (const c of cases) {
        fs.rmSync(kova, { recursive: true, force: true });
        putKova(LIST, c.text);
        fs.chmodSync(listPath(), 0o644);
        const before = Date.now();
        assert.deepEqual(await invoke('write_paired_sidecars', { data: { sidecars: [entry()] } }), resolved(null), c.name);
        const names = entries();
        const baks = names.filter((n) => n.startsWith(`${LIST}.bak-`));
        assert.equal(baks.length, 1, `${c.name}: one backup in ${names}`);
        assert.deepEqual(names, [LIST, baks[0]].sort(), `${c.name}: nothing else (no temp files)`);
        const stamp = Number(baks[0].slice(`${LIST}.bak-`.length));
        assert.ok(stamp >= before - 1000 && stamp <= Date.now() + 1000, `${c.name}: the backup is named by the time in ms (${stamp})`);
        const bak = path.join(kova, baks[0]);
        assert.ok(fs.readFileSync(bak).equals(Buffer.from(c.text)), `${c.name}: the backup holds the old bytes`);
        assert.equal(mode(bak), 0o600, `${c.name}: backup mode`);
        assert.equal(mode(listPath()), 0o600, `${c.name}: list mode`);
        assert.deepEqual(JSON.parse(fs.readFileSync(listPath(), 'utf8')), { activeId: null, sidecars: [entry()] });
      }

      // A list that loads is replaced without a backup.
      fs.rmSync(kova, { recursive: true, force: true });
      assert.deepEqual(await invoke('write_paired_sidecars', { data: { sidecars: [entry()] } }), resolved(null));
      assert.deepEqual(await invoke('write_paired_sidecars', { data: { activeId: 'a1', sidecars: [entry()] } }), resolved(null));
      assert.deepEqual(entries(), [LIST]);
    });

    const cmd = 'write_paired_sidecars';
    const argError = (detail) => rejected(`invalid args \`data\` for command \`${cmd}\`: ${detail}`);
    const badArgs = [
      { name: 'no data', args: {}, error: argError(`command ${cmd} missing required key data`) },
      { name: 'data null', args: { data: null }, error: argError('invalid type: null, expected struct PairedSidecarsFile') },
      { name: 'data a list', args: { data: [] }, error: argError('invalid type: sequence, expected struct PairedSidecarsFile') },
      { name: 'no sidecars', args: { data: { activeId: null } }, error: argError('missing field `sidecars`') },
      { name: 'sidecars a text', args: { data: { sidecars: 'x' } }, error: argError('invalid type: string "x", expected a sequence') },
      { name: 'an entry with the route type "lan"', args: { data: { sidecars: [entry({ routeType: 'lan' })] } }, error: argError('unknown variant `lan`, expected one of `relay`, `tailscale`, `tunnel`') },
      { name: 'an entry with the route type "Relay"', args: { data: { sidecars: [entry({ routeType: 'Relay' })] } }, error: argError('unknown variant `Relay`, expected one of `relay`, `tailscale`, `tunnel`') },
      { name: 'an entry without id', args: { data: { sidecars: [{ ...entry(), id: undefined }] } }, error: argError('missing field `id`') },
      { name: 'an entry with a number for endpoint', args: { data: { sidecars: [entry({ endpoint: 7 })] } }, error: argError('invalid type: integer `7`, expected a string') },
      { name: 'activeId a number', args: { data: { activeId: 1, sidecars: [] } }, error: argError('invalid type: integer `1`, expected a string') },
    ];
    test('a data argument that does not read is an argument error and the file stays as it was', async () => {
      assert.deepEqual(await invoke(cmd, { data: { activeId: 'a1', sidecars: [entry()] } }), resolved(null));
      const stored = fs.readFileSync(listPath());
      for (const c of badArgs) {
        assert.deepEqual(await invoke(cmd, c.args), c.error, c.name);
        assert.ok(fs.readFileSync(listPath()).equals(stored), `${c.name}: the file is unchanged`);
      }
      // An argument nested too deeply is refused by the IPC reader before the command runs.
      const deep = await driver.run(`async () => {
        let a = [];
        for (let i = 0; i < 1000; i++) a = [a];
        try { return { ok: true, value: await window.__KOVABOX__.invoke('write_paired_sidecars', { data: { sidecars: [], extra: a } }) }; }
        catch (e) { return { ok: false, type: typeof e, error: e }; }
      }`);
      assert.deepEqual(deep, rejected('invalid IPC message: nesting deeper than 128 levels'));
      assert.ok(fs.readFileSync(listPath()).equals(stored), 'the file is unchanged after the deep argument');
      assert.deepEqual(entries(), [LIST]);
      await assertAnswering();
    });
  });

  test('writes sent at once run one at a time: the last one wins and no temp file is left', async () => {
    const results = await driver.run(`async () => {
      const calls = [];
      for (let i = 0; i < 30; i++) {
        calls.push(window.__KOVABOX__.invoke('write_paired_sidecars', { data: { activeId: 'id' + i, sidecars: [] } }));
        calls.push(window.__KOVABOX__.invoke('write_desktop_master_secret', { hex: i.toString(16).padStart(2, '0').repeat(32) }));
      }
      return Promise.all(calls);
    }`);
    assert.deepEqual(results, Array(60).fill(null));
    assert.equal(fs.readFileSync(listPath(), 'utf8'), EMPTY_STORE_FILE.replace('null', '"id29"'));
    assert.equal(fs.readFileSync(secretPath(), 'latin1'), '1d'.repeat(32));
    assert.deepEqual(entries(), [SECRET, LIST].sort());
  });

  test('an argument larger than the IPC cap is refused before the command runs', async () => {
    putKova(LIST, EMPTY_STORE_FILE);
    const out = await driver.run(`async () => {
      try { return { ok: true, value: await window.__KOVABOX__.invoke('write_paired_sidecars', { data: { activeId: 'a'.repeat(65 * 1024 * 1024), sidecars: [] } }) }; }
      catch (e) { return { ok: false, type: typeof e, error: e }; }
    }`);
    assert.equal(out.ok, false);
    assert.match(out.error, /^IPC message too large \(\d+ bytes\)$/);
    assert.equal(fs.readFileSync(listPath(), 'utf8'), EMPTY_STORE_FILE);
    await assertAnswering();
  });

  // The secret must not be read from or written to wherever a linked ~/.kova points.
  test('a ~/.kova that is a symbolic link to a folder is refused for the read and the write; the target is left alone', async (t) => {
    const target = path.join(app.sandbox.root, 'kova-elsewhere');
    fs.mkdirSync(target, { mode: 0o700 });
    t.after(() => fs.rmSync(target, { recursive: true, force: true }));
    fs.writeFileSync(path.join(target, SECRET), HEX);
    fs.symlinkSync(target, kova);
    const notDir = `${kova} is not a directory`;
    assert.deepEqual(await invoke('read_desktop_master_secret'),
      { ok: false, type: 'string', error: `failed to read ${path.join(kova, SECRET)}: ${notDir}` });
    const write = await invoke('write_desktop_master_secret', { hex: 'f'.repeat(64) });
    assert.equal(write.ok, false);
    assert.ok(write.error.includes(notDir), write.error);
    assert.equal(fs.readFileSync(path.join(target, SECRET), 'latin1'), HEX);
    assert.deepEqual(fs.readdirSync(target), [SECRET], 'no temp file is left behind the link');
    assert.ok(fs.lstatSync(kova).isSymbolicLink(), 'the link itself is left in place');
    fs.unlinkSync(kova);
  });

  test('a read-only ~/.kova fails both writes with the path and loses nothing', async (t) => {
    putKova(SECRET, HEX);
    putKova(LIST, '{ broken');
    const ro = makeReadOnlyDir(kova);
    if (!ro) {
      t.skip('this machine cannot make a folder read-only for root (no chattr +i)');
      return;
    }
    undoReadOnly = ro.undo;
    assert.deepEqual(await invoke('write_desktop_master_secret', { hex: 'f'.repeat(64) }),
      rejected(`failed to write ${secretPath()}: ${ro.errorText}`));
    // The unloadable list cannot be backed up, so it is not replaced.
    assert.deepEqual(await invoke('write_paired_sidecars', { data: { sidecars: [] } }),
      rejected(`failed to write ${listPath()}: ${ro.errorText}`));
    assert.deepEqual(await invoke('read_desktop_master_secret'), resolved(HEX), 'reads still work');
    undoReadOnly();
    undoReadOnly = null;
    assert.equal(fs.readFileSync(secretPath(), 'latin1'), HEX);
    assert.equal(fs.readFileSync(listPath(), 'utf8'), '{ broken');
    assert.deepEqual(entries(), [SECRET, LIST].sort());
  });

  test('clear_legacy_remote_sidecar without desktop.json resolves null and creates nothing', async () => {
    assert.deepEqual(await invoke('clear_legacy_remote_sidecar'), resolved(null));
    assert.equal(fs.existsSync(kova), false);
  });
});
