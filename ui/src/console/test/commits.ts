// What React draws at each commit, read the way the React developer tools read it: the page's
// React announces each commit to a global hook, which must be in place before react-dom loads.
// Import this module before anything that imports react-dom.

/** The part of a React fiber this reader looks at. */
interface Fiber {
  tag: number;
  type: unknown;
  flags: number;
  child: Fiber | null;
  sibling: Fiber | null;
  alternate: Fiber | null;
  stateNode: unknown;
}

/** A component drawn in a commit: its name and the page elements it draws. */
export interface DrawnComponent {
  name: string;
  elements: Element[];
}

// The fiber tags of components whose function runs when they draw (function, class, forwardRef,
// simple memo), and React's flag on a fiber whose component ran in the commit.
const COMPONENT_TAGS = new Set([0, 1, 11, 15]);
const PERFORMED_WORK = 1;
const HOST_TAGS = new Set([5, 6]);

function nameOf(f: Fiber): string {
  const t = f.type as { displayName?: string; name?: string; render?: { name?: string } } | null;
  return t?.displayName || t?.name || t?.render?.name || "?";
}

/** The page elements nearest below a fiber. */
function elementsOf(f: Fiber): Element[] {
  const out: Element[] = [];
  const walk = (c: Fiber | null) => {
    for (; c; c = c.sibling) {
      if (HOST_TAGS.has(c.tag)) {
        const node = c.stateNode as Node;
        const el = node instanceof Element ? node : node.parentElement;
        if (el) out.push(el);
      } else walk(c.child);
    }
  };
  if (HOST_TAGS.has(f.tag)) walk(f);
  else walk(f.child);
  return out;
}

/** The components drawn in the commit whose new tree starts at `current`. */
function drawn(current: Fiber): DrawnComponent[] {
  const out: DrawnComponent[] = [];
  const visit = (f: Fiber) => {
    if (COMPONENT_TAGS.has(f.tag) && f.flags & PERFORMED_WORK) out.push({ name: nameOf(f), elements: elementsOf(f) });
    // A subtree React did not enter keeps its children: nothing below it was drawn.
    if (f.alternate && f.child === f.alternate.child) return;
    for (let c = f.child; c; c = c.sibling) visit(c);
  };
  visit(current);
  return out;
}

type Listener = (components: DrawnComponent[]) => void;
const listeners = new Set<Listener>();

const hook = {
  supportsFiber: true,
  isDisabled: false,
  renderers: new Map<number, unknown>(),
  inject(renderer: unknown): number {
    const id = hook.renderers.size + 1;
    hook.renderers.set(id, renderer);
    return id;
  },
  onCommitFiberRoot(_id: number, root: { current: Fiber }): void {
    if (listeners.size === 0) return;
    const components = drawn(root.current);
    for (const l of listeners) l(components);
  },
  onCommitFiberUnmount(): void {},
  onPostCommitFiberRoot(): void {},
  checkDCE(): void {},
};
(globalThis as { __REACT_DEVTOOLS_GLOBAL_HOOK__?: unknown }).__REACT_DEVTOOLS_GLOBAL_HOOK__ = hook;

/** Records every component drawn from now on, until `stop`. */
export function recordDrawn(): { drawn: DrawnComponent[]; stop(): void } {
  const all: DrawnComponent[] = [];
  const l: Listener = (c) => void all.push(...c);
  listeners.add(l);
  return { drawn: all, stop: () => void listeners.delete(l) };
}
