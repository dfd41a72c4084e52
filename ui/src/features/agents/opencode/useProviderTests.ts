import { useRef, useState } from 'react'
import type { TFunction } from 'i18next'
import { bridge, rpcChannels } from '../../../lib/protocol'
import type { OpenCodeProvider } from '../../../lib/modelPresets'
import { openCodeProviderCatalog } from '../../../lib/modelPresets'
import { useLatest } from '../../../lib/useLatest'
import { errorMessage } from '../../../store'
import { fingerprint, IDLE_TEST, testOutcome, type Drafts, type TestAnswer, type TestState, type TextMap } from './opencodeRules'

// The providers' connection tests. A test's answer counts only while its provider is set up as it
// was when the test started: a change of key, base or model drops a shown answer at once.
export function useProviderTests(keys: TextMap, drafts: Drafts, t: TFunction) {
  const [tests, setTests] = useState<Record<string, TestState>>({})

  const prints: Record<string, string> = {}
  for (const p of openCodeProviderCatalog) prints[p.id] = fingerprint(p, keys[p.id] ?? '', drafts.bases[p.id] ?? '', drafts.models[p.id] ?? '')
  const printSig = JSON.stringify(prints)
  const [printsSeen, setPrintsSeen] = useState(printSig)
  if (printsSeen !== printSig) {
    const before = JSON.parse(printsSeen) as Record<string, string>
    setPrintsSeen(printSig)
    setTests((all) => {
      const next = { ...all }
      for (const id of Object.keys(prints)) if (before[id] !== prints[id] && next[id]) next[id] = IDLE_TEST
      return next
    })
  }
  // What a test answer is checked against: the latest request per provider and the fingerprints now.
  const latestTest = useRef<Record<string, number>>({})
  const testCounter = useRef(0)
  const printsNow = useLatest(prints)

  // An edit drops the answer of a running test at once.
  const editForTest = (id: string) => {
    latestTest.current[id] = ++testCounter.current
    setTests((all) => (all[id] && all[id].status !== 'idle' ? { ...all, [id]: IDLE_TEST } : all))
  }

  const runTest = async (p: OpenCodeProvider) => {
    const key = (keys[p.id] ?? '').trim()
    if (!key) return
    const base = (drafts.bases[p.id] ?? '').trim()
    const print = fingerprint(p, key, base, drafts.models[p.id] ?? '')
    const id = ++testCounter.current
    latestTest.current[p.id] = id
    setTests((all) => ({ ...all, [p.id]: { status: 'testing', message: '' } }))
    const stillCurrent = () => latestTest.current[p.id] === id && printsNow.current[p.id] === print
    try {
      const answer = await bridge.invoke<TestAnswer>(rpcChannels.config.testOpenCodeProvider, {
        providerId: p.id,
        apiKey: key,
        ...(base ? { baseURL: base } : {}),
      })
      if (!stillCurrent()) return
      const outcome = testOutcome(answer)
      setTests((all) => ({
        ...all,
        [p.id]: outcome.ok ? { status: 'ok', message: '' } : { status: 'fail', message: t(outcome.key, { code: outcome.code }) },
      }))
    } catch (error) {
      if (stillCurrent()) setTests((all) => ({ ...all, [p.id]: { status: 'fail', message: errorMessage(error) } }))
    }
  }

  return { testOf: (id: string) => tests[id] ?? IDLE_TEST, editForTest, runTest }
}
