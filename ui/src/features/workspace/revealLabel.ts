// The reveal entry names the file manager as each desktop calls it.
export function revealLabelKey(isMac: boolean, isLinux: boolean): string {
  if (isMac) return 'workspace.contextMenu.revealInFinder'
  return isLinux ? 'workspace.contextMenu.revealInFileManager' : 'workspace.contextMenu.revealInExplorer'
}
