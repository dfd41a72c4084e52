// A PulseAudio server of its own with a null sink, whose monitor is the default input: the app
// records from it and a test plays speech into it with `paplay --device=vspk`.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startProcess, until } from './processes.js';

export async function startVirtualMicrophone(dir) {
  const runtime = path.join(dir, 'run');
  fs.mkdirSync(runtime, { mode: 0o700, recursive: true });
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: runtime };
  const proc = startProcess('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '-n',
    '--load=module-native-protocol-unix auth-anonymous=1', '--load=module-null-sink sink_name=vspk',
    '--log-target=stderr'], { env, name: 'pulseaudio', logFile: path.join(dir, 'pulse.log') });
  env.PULSE_SERVER = `unix:${runtime}/pulse/native`;
  await until(() => { try { execFileSync('pactl', ['info'], { env, stdio: 'ignore' }); return true; } catch { return false; } },
    { timeoutMs: 15000, what: 'pulseaudio' });
  return { env, server: env.PULSE_SERVER, stop: () => proc.stop() };
}
