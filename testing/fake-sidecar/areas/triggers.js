// Scheduled jobs: kept in memory, run-once records a history entry; every change is announced.
function needJob(state, id) {
  const job = state.cronJobs.find((j) => j.id === id);
  if (!job) throw new Error(`Cron job not found: ${id}`);
  return job;
}

function announce(backend) {
  backend.pushEvent('triggers.onJobUpdated', { jobs: backend.state.cronJobs });
  return backend.state.cronJobs;
}

export function initState(state) {
  state.cronJobs = [];
  state.cronHistory = {};
}

export function applyScript(backend, script) {
  if (Array.isArray(script.cronJobs)) backend.state.cronJobs = structuredClone(script.cronJobs);
  if (script.cronHistory) backend.state.cronHistory = structuredClone(script.cronHistory);
}

export const handlers = {
  'triggers.cronList': (backend) => backend.state.cronJobs,
  'triggers.cronShow': (backend, params) => needJob(backend.state, params?.id),
  'triggers.cronSave': (backend, params) => {
    const job = params?.job;
    if (!job || typeof job.id !== 'string') throw new Error('cronSave needs a job with an id');
    const jobs = backend.state.cronJobs;
    const i = jobs.findIndex((j) => j.id === job.id);
    if (i >= 0) jobs[i] = structuredClone(job);
    else jobs.push(structuredClone(job));
    return announce(backend);
  },
  'triggers.cronRemove': (backend, params) => {
    needJob(backend.state, params?.id);
    backend.state.cronJobs = backend.state.cronJobs.filter((j) => j.id !== params.id);
    return announce(backend);
  },
  'triggers.cronToggle': (backend, params) => {
    const job = needJob(backend.state, params?.id);
    job.enabled = !job.enabled;
    return announce(backend);
  },
  'triggers.cronRunOnce': (backend, params) => {
    const job = needJob(backend.state, params?.id);
    const startedAt = new Date().toISOString();
    const list = (backend.state.cronHistory[job.id] ??= []);
    list.unshift({ id: `run_${list.length + 1}`, startedAt, status: 'success' });
    job.runCount = (job.runCount ?? 0) + 1;
    job.lastRun = startedAt;
    job.lastResult = 'success';
    announce(backend);
    return { success: true };
  },
  'triggers.cronHistory': (backend, params) => {
    const limit = Number.isInteger(params?.limit) ? params.limit : 5;
    return (backend.state.cronHistory[params?.id] ?? []).slice(0, limit);
  },
};
