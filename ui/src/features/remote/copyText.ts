// The clipboard helper lives in lib, where other settings screens use it too.
export { copyText } from '../../lib/copyText'
