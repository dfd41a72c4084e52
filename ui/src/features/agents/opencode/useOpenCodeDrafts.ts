import { useState } from 'react'
import { effectiveKeys, initialDrafts, type Config, type Drafts } from './opencodeRules'

// The page's drafts of keys, models and bases, and the keys in effect (a draft, else the stored key).
export function useOpenCodeDrafts(config: Config) {
  // Drafts are rebuilt whenever a configuration with other keys, defaults or bases arrives.
  const draftSig = JSON.stringify([config?.apiKeys ?? null, config?.opencodeProviderDefaults ?? null, config?.apiBases ?? null])
  const [draftSeen, setDraftSeen] = useState(draftSig)
  const [drafts, setDrafts] = useState<Drafts>(() => initialDrafts(config))
  let current = drafts
  if (draftSeen !== draftSig) {
    current = initialDrafts(config)
    setDraftSeen(draftSig)
    setDrafts(current)
  }

  const setDraft = (kind: keyof Drafts, id: string, value: string) => {
    setDrafts((d) => ({ ...d, [kind]: { ...d[kind], [id]: value } }))
  }

  return { drafts: current, setDraft, keys: effectiveKeys(config, current.keys) }
}
