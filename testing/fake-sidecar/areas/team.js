// Team channels: a scripted channel record, members, tasks and messages. Activating a channel
// pushes team.onSnapshot; history pages of `limit` before a `createdAt` cursor; adding and
// removing members check the name and the capacity as a backend would, and push their events.
export function initState(state) {
  state.teamChannels = new Map(); // channelId -> {channel, members, closedMembers, tasks, memberStatuses, messages}
  state.teamCounter = 0;
}

function needChannel(state, params) {
  const entry = state.teamChannels.get(params?.channelId);
  if (!entry) throw new Error(`Channel not found: ${params?.channelId}`);
  return entry;
}

function snapshotOf(entry) {
  const { channel, members, closedMembers, tasks, memberStatuses } = entry;
  return { channelId: channel.channelId, channel, members, closedMembers, tasks, memberStatuses };
}

// Script key `teamChannels`: [{channel: {channelId, name, workspace, maxAgents}, members,
// closedMembers, tasks, memberStatuses, messages}] (messages oldest first).
export function applyScript(backend, script) {
  for (const c of script.teamChannels ?? []) {
    const copy = structuredClone(c);
    backend.state.teamChannels.set(copy.channel.channelId, {
      members: [], closedMembers: [], tasks: [], memberStatuses: {}, messages: [], ...copy,
    });
  }
}

const involvesUser = (m) => m.fromSessionId === null || m.toSessionId === null;

export const handlers = {
  'team.list': (backend) => [...backend.state.teamChannels.values()].map((e) => e.channel),
  'team.get': (backend, params) => snapshotOf(needChannel(backend.state, params)),
  'team.activateChannel': (backend, params) => {
    const entry = needChannel(backend.state, params);
    setTimeout(() => backend.pushEvent('team.onSnapshot', snapshotOf(entry)), 0);
    return null;
  },
  'team.history': (backend, params) => {
    const entry = needChannel(backend.state, params);
    let list = entry.messages;
    if (params.mentionsOnly) list = list.filter(involvesUser);
    if (params.before !== undefined && params.before !== null) list = list.filter((m) => String(m.createdAt) < String(params.before));
    const limit = typeof params.limit === 'number' ? params.limit : 50;
    const page = list.slice(Math.max(0, list.length - limit));
    return { messages: page, hasMore: page.length < list.length };
  },
  'team.spawnAgent': (backend, params) => {
    const state = backend.state;
    const entry = needChannel(state, params);
    const name = String(params.agentName ?? '').trim();
    if (!name) throw new Error('agentName is required');
    if (entry.members.some((m) => m.agentName === name)) throw new Error(`A member named ${name} already exists`);
    if (entry.members.length >= (entry.channel.maxAgents ?? Infinity)) throw new Error('Channel is at capacity');
    const n = ++state.teamCounter;
    const member = {
      slotId: `slot-${n}`, sessionId: `member-session-${n}`, agentName: name, agentType: params.agentType,
      role: 'teammate', personaId: params.personaId ?? null, removedAt: null,
    };
    entry.members.push(member);
    setTimeout(() => backend.pushEvent('team.onMemberAdded', { channelId: entry.channel.channelId, member }), 0);
    return member;
  },
  'team.closeAgent': (backend, params) => {
    const entry = needChannel(backend.state, params);
    const member = entry.members.find((m) => m.agentName === params.agentName);
    if (!member) throw new Error(`No member named ${params.agentName}`);
    entry.members = entry.members.filter((m) => m !== member);
    entry.closedMembers.push({ ...member, removedAt: new Date().toISOString() });
    setTimeout(() => {
      backend.pushEvent('team.onMemberRemoved', { channelId: entry.channel.channelId, slotId: member.slotId });
      backend.pushEvent('team.onSnapshot', snapshotOf(entry));
    }, 0);
    return null;
  },
};
