// Configuration: config.onConfig is pushed after every change.
import { agentStatuses } from '../defaults.js';

export const handlers = {
  'config.getAgentStatuses': (backend) => agentStatuses(backend.state),
  'config.get': (backend) => backend.state.config,
  'config.set': (backend, params) => {
    if (typeof params.key !== 'string') throw new Error('config.set needs a key');
    backend.state.config = { ...backend.state.config, [params.key]: params.value };
    backend.pushEvent('config.onConfig', backend.state.config);
    return null;
  },
  'config.setBatch': (backend, params) => {
    backend.state.config = { ...backend.state.config, ...(params.updates ?? {}) };
    backend.pushEvent('config.onConfig', backend.state.config);
    return null;
  },
};
