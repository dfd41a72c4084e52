// The coding agents the pages know: ids in display order, names, badge labels and colours.
export * from './agentTable'
