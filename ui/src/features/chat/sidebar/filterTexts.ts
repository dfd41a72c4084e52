import type { TFunction } from 'i18next'
import type { ListTexts } from './GroupList'

export interface FilterTexts {
  list: ListTexts
  placeholder: string
  clear: string
  // The search button's text goes around the query.
  beforeQuery: string
  afterQuery: string
  searching: string
  results: (count: number) => string
  noResults: string
  empty: string
}

// A text with a count, translated once per count.
function counted(make: (count: number) => string) {
  const known = new Map<number, string>()
  return (count: number) => {
    let text = known.get(count)
    if (text === undefined) known.set(count, (text = make(count)))
    return text
  }
}

export function filterTexts(t: TFunction): FilterTexts {
  // The query goes between the two halves of the search button's text.
  const [beforeQuery, afterQuery = ''] = t('sidebar.search.inMessages', { query: '\u0000' }).split('\u0000')
  return {
    list: {
      row: { channel: t('sidebar.channelLabel'), deleteChat: t('sidebar.deleteChat'), members: counted((count) => t('sidebar.channelMembers', { count })) },
      otherGroup: t('sidebar.otherGroup'),
      newChat: t('sidebar.newChat'),
      showLess: t('sidebar.showLess'),
      showMore: counted((count) => t('sidebar.showMore', { count })),
      age: (key, count) => t(`sidebar.time.${key}`, { count }),
    },
    placeholder: t('sidebar.search.placeholder'),
    empty: t('sidebar.emptyList'),
    clear: t('sidebar.search.clear'),
    beforeQuery,
    afterQuery,
    searching: t('sidebar.search.searching'),
    results: (count) => t('sidebar.search.results', { count }),
    noResults: t('sidebar.search.noResults'),
  }
}
