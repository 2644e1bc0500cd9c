// A text that changes every second (a countdown, a clock), drawn as a new node each time, keyed by
// the text, rather than the old text node changed in place: WebKitGTK answers a text node whose
// data changes by running its display link for some twenty frames, so a changed-in-place seconds
// text keeps the window's display link, its web process and the IPC threads waking ~25 times a
// second; a replaced node is laid out and painted once, with no frames after.
export function TickText({ text, className }: { text: string; className?: string }) {
  return <span key={text} className={className}>{text}</span>;
}
