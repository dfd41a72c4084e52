// Phone access: the backend's relay link, its paired phones and pairing invitations.
// Script keys: relay: {status, devices, tailscale: {available, hostname}}.
export function initState(state) {
  state.relay = {
    status: { connected: false, paused: false, relayUrl: '', deviceId: '' },
    devices: [],
    tailscale: { available: false },
    pairCounter: 0,
  };
}

export function applyScript(backend, script) {
  const r = script.relay;
  if (!r) return;
  const relay = backend.state.relay;
  if (r.status) relay.status = { ...relay.status, ...r.status };
  if (r.devices) relay.devices = structuredClone(r.devices);
  if (r.tailscale) relay.tailscale = { ...r.tailscale };
}

function setStatus(backend, changes) {
  const relay = backend.state.relay;
  relay.status = { ...relay.status, ...changes };
  backend.pushEvent('relay.onStatus', relay.status);
  return relay.status;
}

export const handlers = {
  'relay.status': (backend) => backend.state.relay.status,
  'relay.enable': (backend, params) => setStatus(backend, { connected: true, paused: false, relayUrl: params.url, deviceId: backend.state.relay.status.deviceId || 'relay-device-0001', error: undefined }),
  'relay.disable': (backend) => setStatus(backend, { connected: false }),
  'relay.pause': (backend) => setStatus(backend, { connected: false, paused: true }),
  'relay.resume': (backend) => setStatus(backend, { connected: true, paused: false }),
  'relay.getLocalIPs': () => ['127.0.0.1'],
  'relay.getTailscaleStatus': (backend) => backend.state.relay.tailscale,
  'relay.devicesList': (backend) => backend.state.relay.devices,
  'relay.deviceRemove': (backend, params) => {
    const relay = backend.state.relay;
    relay.devices = relay.devices.filter((d) => d.phoneId !== params.phoneId);
    backend.pushEvent('relay.onDevices', { devices: relay.devices });
    return null;
  },
  'relay.pairStart': (backend, params) => {
    const relay = backend.state.relay;
    const n = ++relay.pairCounter;
    return {
      routeType: params.routeType,
      endpoint: params.endpoint,
      ...(params.routeType === 'relay' ? { relay: params.endpoint } : {}),
      deviceId: relay.status.deviceId || 'local-device-0001',
      pairingToken: `pair-${n}`,
      contentPubKey: 'Ab4mnFGqZq0cVUcS0eW9hW1l3Lyy3xcA2H9f0pUsNxo=',
    };
  },
};
