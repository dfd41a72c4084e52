import { useEffect, useRef } from 'react'
import { readForPreview } from '../opening/readForPreview'
import { useLatest } from '../../../lib/useLatest'
import { usePreview } from './PreviewProvider'

/** Reads a restored tab again when it becomes active; tabs that cannot be read again are closed. */
export function useReloadActiveTab(): void {
  const { activeTab, tabs, openTab, closeTab } = usePreview()
  const reloading = useRef(new Set<string>())
  const tabsRef = useLatest(tabs)

  const id = activeTab?.id
  const needsReload = activeTab?.needsReload === true
  useEffect(() => {
    if (!activeTab || !needsReload || reloading.current.has(activeTab.id)) return
    const tab = activeTab
    if (tab.contentType === 'diff' || !tab.path) {
      closeTab(tab.id)
      return
    }
    const path = tab.path
    reloading.current.add(tab.id)
    readForPreview(path, { supported: true, kind: tab.contentType, language: tab.language })
      .then(
        (result) => {
          // A tab closed while its file was read stays closed.
          if (!tabsRef.current.some((t) => t.id === tab.id)) return
          openTab({
            title: tab.title,
            path,
            contentType: tab.contentType,
            content: result.content,
            language: result.language,
          })
        },
        () => {
          if (tabsRef.current.some((t) => t.id === tab.id)) closeTab(tab.id)
        },
      )
      .finally(() => reloading.current.delete(tab.id))
    // Only a change of the active tab or its flag starts a reload.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, needsReload])
}
