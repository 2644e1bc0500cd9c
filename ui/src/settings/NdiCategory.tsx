import { DndContext, closestCenter, KeyboardSensor, PointerSensor, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { arrayMove, SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { EVENTS, ipc } from "../bridge";
import { AUDIENCE, OUTPUTS_BY_NDI_ORDER } from "../bridge/outputs";
import { toast } from "../core/Toaster";
import type { AppSettings, NdiOutputConfig } from "./types";

export interface NdiSource {
  name: string;
  host: string;
  port: number;
  address: string | null;
  type: string;
  provider: string;
}

const RESOLUTIONS = [
  ["1920x1080", "1920x1080 (1080p)"],
  ["1280x720", "1280x720 (720p)"],
  ["3840x2160", "3840x2160 (4K)"],
  ["854x480", "854x480 (480p)"],
] as const;
/** The channel types: each output window of the core's table, as its NDI output names it. */
export const NDI_OUTPUT_TYPES = OUTPUTS_BY_NDI_ORDER.map((o) => [o.type, o.ndi.choice] as const);

/** Where a found source can be reached, as the list shows it. */
export function sourceAddress(s: Pick<NdiSource, "address" | "host" | "port">): string {
  const at = s.address || s.host;
  if (!at) return "Address unavailable";
  return s.port ? `${at}:${s.port}` : at;
}

/** The status line of the outputs card and whether it is a warning. */
export function ndiStatusLine(runtime: "unknown" | "available" | "missing", outputs: NdiOutputConfig[]): [string, boolean] {
  if (runtime === "missing") return ["NDI runtime not installed — install the free NDI Tools/Runtime to broadcast", true];
  const n = outputs.filter((o) => o.enabled).length;
  if (n === 0) return ["No output enabled — switch one on to broadcast", true];
  return [`${n} ACTIVE VIDEO CHANNEL${n === 1 ? "" : "S"} • RUNTIME DETECTED`, false];
}

/** The output appended by "Add Output Channel". */
export function newNdiOutput(list: NdiOutputConfig[], now = Date.now()): NdiOutputConfig {
  return { id: `ndi-${now}`, name: `Output ${list.length + 1}`, enabled: true, type: AUDIENCE.type, resolution: "1920x1080" };
}

function OutputRow(props: {
  output: NdiOutputConfig;
  index: number;
  onChange: (o: NdiOutputConfig) => void;
  onDelete: () => void;
}) {
  const { output: o, index } = props;
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id: o.id });
  return (
    <div ref={setNodeRef} data-ndi-output={o.id} style={{ transform: CSS.Transform.toString(transform), transition, display: "flex", gap: 8, alignItems: "center", padding: "6px 0" }}>
      <span title="Drag to reorder output" {...attributes} {...listeners} style={{ cursor: "grab" }}>
        <GripVertical size={14} />
      </span>
      <span>CH {index + 1}</span>
      <input aria-label={`Name of channel ${index + 1}`} value={o.name} onChange={(e) => props.onChange({ ...o, name: e.target.value })} />
      <button aria-pressed={o.enabled} onClick={() => props.onChange({ ...o, enabled: true })}>ON</button>
      <button aria-pressed={!o.enabled} onClick={() => props.onChange({ ...o, enabled: false })}>OFF</button>
      <button title="Delete output channel" onClick={props.onDelete}>
        <Trash2 size={14} />
      </button>
      <label>
        Channel Type{" "}
        <select value={o.type} onChange={(e) => props.onChange({ ...o, type: e.target.value })}>
          {NDI_OUTPUT_TYPES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
      </label>
      <label>
        Resolution{" "}
        <select value={o.resolution || "1920x1080"} onChange={(e) => props.onChange({ ...o, resolution: e.target.value })}>
          {RESOLUTIONS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
      </label>
    </div>
  );
}

/** The "Broadcast (NDI)" category: network sources found by discovery, and the outputs sent. */
export function NdiCategory(props: {
  appSettings: AppSettings;
  savedAppSettings: AppSettings;
  setAppSettings: (update: (s: AppSettings) => AppSettings) => void;
  ndiError: string | null;
}) {
  const { appSettings: app, savedAppSettings: saved, setAppSettings } = props;
  const [sources, setSources] = useState<NdiSource[]>([]);
  const [scanning, setScanning] = useState(true);
  const [runtime, setRuntime] = useState<"unknown" | "available" | "missing">("unknown");
  const set = (patch: Partial<AppSettings>) => setAppSettings((s) => ({ ...s, ...patch }));

  useEffect(() => {
    const bridge = ipc();
    let live = true;
    bridge
      ?.ndi_available()
      .then((ok) => live && setRuntime(ok ? "available" : "missing"))
      .catch(() => live && setRuntime("missing"));
    let heard = false;
    const off = bridge?.on?.(EVENTS.ndi_sources_updated, (list: unknown) => {
      heard = true;
      setSources(Array.isArray(list) ? (list as NdiSource[]) : []);
      setScanning(false);
    });
    // Discovery announces its first (empty) list when the dialog opens, before this card may have
    // listened: the list found so far is asked for, so that the card never waits on a past event.
    if (bridge) {
      bridge.ndi_get_sources().then(
        (found) => {
          if (!live || heard) return;
          setSources(Array.isArray(found) ? (found as NdiSource[]) : []);
          setScanning(false);
        },
        () => live && setScanning(false),
      );
    } else {
      setScanning(false);
    }
    return () => {
      live = false;
      off?.();
    };
  }, []);

  const scan = async () => {
    setScanning(true);
    try {
      const found = await ipc()?.ndi_get_sources();
      setSources(Array.isArray(found) ? (found as NdiSource[]) : []);
    } catch (e) {
      console.error("Failed to scan for NDI sources:", e);
      toast.error("Network scan failed");
    } finally {
      setScanning(false);
    }
  };

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const outputs = app.ndiOutputs;
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const ids = outputs.map((o) => o.id);
    set({ ndiOutputs: arrayMove(outputs, ids.indexOf(String(e.active.id)), ids.indexOf(String(e.over.id))) });
  };
  const replace = (i: number, o: NdiOutputConfig) => set({ ndiOutputs: outputs.map((x, k) => (k === i ? o : x)) });

  const inputDirty = app.connectedNdiSource !== saved.connectedNdiSource;
  const outputDirty =
    app.ndiEnabled !== saved.ndiEnabled ||
    app.ndiStreamName !== saved.ndiStreamName ||
    JSON.stringify(app.ndiOutputs) !== JSON.stringify(saved.ndiOutputs);
  const [status, warning] = ndiStatusLine(runtime, outputs);
  // Without the runtime nothing can be found or sent: the controls that would try stand disabled,
  // each telling why. Switching off stays possible, so a saved "on" can still be turned off.
  const noRuntime = runtime === "missing";
  const missingReason = noRuntime ? ndiStatusLine("missing", outputs)[0] : undefined;
  const why = noRuntime ? { title: missingReason, "aria-describedby": "kivo-ndi-runtime-missing" } : {};

  return (
    <div>
      <h2 style={{ margin: 0, fontSize: 15 }}>Broadcast &amp; Stream (NDI®)</h2>
      <p>High-performance low-latency video network inputs and outputs</p>
      {runtime === "missing" && (
        <div role="status" id="kivo-ndi-runtime-missing" data-ndi-runtime="missing">{missingReason}</div>
      )}

      <section data-ndi-card="inputs" data-dirty={inputDirty || undefined}>
        <h3>
          Network Video Inputs{" "}
          {inputDirty && <button onClick={() => set({ connectedNdiSource: saved.connectedNdiSource })}>Reset Connection</button>}
        </h3>
        <button disabled={scanning || noRuntime} {...why} onClick={scan}>{scanning ? "Scanning..." : "Scan Network"}</button>
        <p>Discover and select active NDI® streams running on the local subnet to use as projection inputs.</p>
        {sources.length === 0 ? (
          <div>
            <div>{scanning ? "Scanning the local subnet for NDI® sources…" : "No active network sources discovered yet."}</div>
            <div>Make sure NDI sources are active on your subnet and click Scan Network.</div>
          </div>
        ) : (
          sources.map((s) => {
            const chosen = app.connectedNdiSource === s.name;
            return (
              <div key={s.name} data-ndi-source={s.name} data-chosen={chosen || undefined}>
                <div>{s.name}</div>
                <div>{sourceAddress(s)}</div>
                <button onClick={() => set({ connectedNdiSource: chosen ? "" : s.name })}>{chosen ? "Connected" : "Connect"}</button>
              </div>
            );
          })
        )}
      </section>

      <section data-ndi-card="outputs" data-dirty={outputDirty || undefined}>
        <h3>
          Network Video Outputs (NDI® Out){" "}
          {outputDirty && (
            <button onClick={() => set({ ndiEnabled: saved.ndiEnabled, ndiStreamName: saved.ndiStreamName, ndiOutputs: saved.ndiOutputs })}>
              Reset Output Config
            </button>
          )}
        </h3>
        <button aria-pressed={app.ndiEnabled} disabled={noRuntime} {...why} onClick={() => set({ ndiEnabled: true })}>ON</button>
        <button aria-pressed={!app.ndiEnabled} disabled={noRuntime && !app.ndiEnabled} {...(app.ndiEnabled ? {} : why)} onClick={() => set({ ndiEnabled: false })}>OFF</button>
        <p>Broadcast the local audience display, confidence monitor, or transparent lower thirds globally across the subnet.</p>
        {!app.ndiEnabled ? (
          <div>
            <div>Broadcasting engine is currently offline.</div>
            <button disabled={noRuntime} {...why} onClick={() => set({ ndiEnabled: true })}>Activate NDI® Out Engine</button>
          </div>
        ) : (
          <div>
            {props.ndiError && (
              <div role="alert">
                <strong>NDI did not start</strong>
                <div>{props.ndiError}</div>
              </div>
            )}
            <div data-ndi-status={warning ? "warning" : "ok"}>{status}</div>
            <label>
              Master Stream Identifier{" "}
              <input placeholder="KIVO-CORE..." value={app.ndiStreamName} onChange={(e) => set({ ndiStreamName: e.target.value })} />
            </label>
            {app.ndiStreamName !== saved.ndiStreamName && <button onClick={() => set({ ndiStreamName: saved.ndiStreamName })}>Reset</button>}
            <h4>
              Virtual Output Channels <small>drag handles to reorder</small>
            </h4>
            <button onClick={() => set({ ndiOutputs: [...outputs, newNdiOutput(outputs)] })}>Add Output Channel</button>
            {outputs.length === 0 ? (
              <div>No virtual output channels configured. Click Add Output Channel above.</div>
            ) : (
              <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
                <SortableContext items={outputs.map((o) => o.id)} strategy={verticalListSortingStrategy}>
                  {outputs.map((o, i) => (
                    <OutputRow key={o.id} output={o} index={i} onChange={(x) => replace(i, x)} onDelete={() => set({ ndiOutputs: outputs.filter((_, k) => k !== i) })} />
                  ))}
                </SortableContext>
              </DndContext>
            )}
          </div>
        )}
      </section>
    </div>
  );
}
