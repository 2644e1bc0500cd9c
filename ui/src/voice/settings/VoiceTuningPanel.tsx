// The "Voice Tuning" category of the settings dialog: the confession preset and the spoken trigger
// phrases, whose order is the detection priority. Everything here edits the dialog's working copy.
import { GripVertical, Trash2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import { toast } from "../../core/Toaster";
import type { CategoryPanelProps } from "../../settings/SettingsDialog";
import type { VoiceCommand } from "../../settings/types";
import type { VoiceCommandName } from "../types";

/** The actions a trigger can map to, with their labels, in menu order. */
export const TRIGGER_ACTIONS: readonly { id: VoiceCommandName; label: string }[] = [
  { id: "next", label: "Next Slide" },
  { id: "prev", label: "Prev Slide" },
  { id: "clear", label: "Clear Screen" },
  { id: "blackout", label: "Toggle Blackout" },
  { id: "confession", label: "Project Confession" },
];
const actionLabel = (id: string) => TRIGGER_ACTIONS.find((a) => a.id === id)?.label ?? id;

export const DUPLICATE_TRIGGER = "This trigger phrase already exists";

/** The list with `phrase` moved to where `target` stands; unknown phrases leave it as it is. */
export function moveTrigger(list: readonly VoiceCommand[], phrase: string, target: string): VoiceCommand[] {
  const from = list.findIndex((c) => c.phrase === phrase);
  const to = list.findIndex((c) => c.phrase === target);
  if (from < 0 || to < 0 || from === to) return [...list];
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

const muted = { fontSize: 11, color: "var(--muted-foreground)" } as const;

function Card({ title, children, note }: { title: string; children: ReactNode; note?: string }) {
  return (
    <section style={{ background: "var(--panel)", border: "1px solid var(--border)", padding: 14, marginBottom: 14 }}>
      <div style={{ display: "flex", justifyContent: "space-between", marginBottom: 8, fontWeight: 600 }}>
        <h3 style={{ margin: 0, fontSize: 13 }}>{title}</h3>
        {note && <span style={{ ...muted, fontWeight: 400 }}>{note}</span>}
      </div>
      {children}
    </section>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label style={{ display: "block", marginBottom: 10 }}>
      <div style={{ fontSize: 12, marginBottom: 4 }}>{label}</div>
      {children}
    </label>
  );
}

export function VoiceTuningPanel({ appSettings, setAppSettings }: CategoryPanelProps) {
  const [phrase, setPhrase] = useState("");
  const [action, setAction] = useState<VoiceCommandName>("next");
  const [dragged, setDragged] = useState<string | null>(null);
  const commands = Array.isArray(appSettings.voiceCommands) ? appSettings.voiceCommands : [];
  const setCommands = (update: (list: VoiceCommand[]) => VoiceCommand[]) =>
    setAppSettings((s) => ({ ...s, voiceCommands: update(Array.isArray(s.voiceCommands) ? s.voiceCommands : []) }));
  const setText = (key: "voiceConfessionScripture" | "voiceConfessionTrigger" | "voiceConfessionText", value: string) =>
    setAppSettings((s) => ({ ...s, [key]: value }));

  const add = () => {
    const typed = phrase.trim();
    if (!typed) return;
    if (commands.some((c) => c.phrase.toLowerCase() === typed.toLowerCase())) {
      toast.error(DUPLICATE_TRIGGER);
      return;
    }
    setCommands((list) => [...list, { phrase: typed, action }]);
    setPhrase("");
  };

  const drop = (target: string) => {
    if (dragged !== null) setCommands((list) => moveTrigger(list, dragged, target));
    setDragged(null);
  };

  return (
    <div data-voice-tuning="">
      <h2 style={{ margin: 0, fontSize: 15 }}>Voice Tuning & Triggers</h2>
      <p style={{ ...muted, marginTop: 4 }}>Speaker triggers, custom voice navigation keywords, and confession presets</p>

      <Card title="Confession Presets">
        <p style={muted}>Define the scripture and words of confession projected on screen when the speaker triggers them.</p>
        <Field label="Confession Bible Verse / Scripture">
          <input
            value={appSettings.voiceConfessionScripture ?? ""}
            placeholder="e.g. Psalms 23:1-3"
            onChange={(e) => setText("voiceConfessionScripture", e.target.value)}
            style={{ width: "100%" }}
          />
        </Field>
        <Field label="Confession Trigger Phrase">
          <input
            value={appSettings.voiceConfessionTrigger ?? ""}
            placeholder="e.g. let us take our confession"
            onChange={(e) => setText("voiceConfessionTrigger", e.target.value)}
            style={{ width: "100%" }}
          />
        </Field>
        <Field label="Confession Text / Written Content">
          <textarea
            rows={4}
            value={appSettings.voiceConfessionText ?? ""}
            placeholder="Enter the confession text here..."
            onChange={(e) => setText("voiceConfessionText", e.target.value)}
            style={{ width: "100%", resize: "vertical" }}
          />
        </Field>
      </Card>

      <Card title="Voice Trigger Keywords" note="drag handles to reorder priority">
        <p style={muted}>Enter spoken keywords to navigate or control slides using voice. Drag to adjust detection priority.</p>
        <div style={{ display: "flex", gap: 8, alignItems: "flex-end", marginBottom: 10 }}>
          <label style={{ flex: 2 }}>
            <div style={{ fontSize: 12, marginBottom: 4 }}>Spoken Keyword / Trigger Phrase</div>
            <input
              value={phrase}
              placeholder="e.g. next verse"
              onChange={(e) => setPhrase(e.target.value)}
              onKeyDown={(e) => e.key === "Enter" && add()}
              style={{ width: "100%" }}
            />
          </label>
          <label style={{ flex: 1 }}>
            <div style={{ fontSize: 12, marginBottom: 4 }}>Mapped Action</div>
            <select value={action} onChange={(e) => setAction(e.target.value as VoiceCommandName)} style={{ width: "100%" }}>
              {TRIGGER_ACTIONS.map((a) => (
                <option key={a.id} value={a.id}>{a.label}</option>
              ))}
            </select>
          </label>
          <button type="button" onClick={add}>Add Trigger</button>
        </div>
        <div role="list" aria-label="Voice trigger keywords" style={{ maxHeight: 320, overflowY: "auto" }}>
          {commands.length === 0 && <div style={{ ...muted, padding: 12, textAlign: "center" }}>No custom voice commands configured. Add a keyword above.</div>}
          {commands.map((c) => (
            <div
              key={c.phrase}
              role="listitem"
              data-trigger={c.phrase}
              onDragOver={(e) => dragged !== null && e.preventDefault()}
              onDrop={(e) => {
                e.preventDefault();
                drop(c.phrase);
              }}
              style={{
                display: "flex", alignItems: "center", gap: 8, padding: "6px 8px", borderBottom: "1px solid var(--border)",
                opacity: dragged === c.phrase ? 0.5 : 1,
              }}
            >
              <span
                draggable
                title="Drag to reorder command"
                onDragStart={(e) => {
                  setDragged(c.phrase);
                  e.dataTransfer?.setData("text/plain", c.phrase);
                  if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
                }}
                onDragEnd={() => setDragged(null)}
                style={{ cursor: "grab", opacity: 0.6, display: "inline-flex" }}
              >
                <GripVertical size={14} />
              </span>
              <span style={{ flex: 1, fontSize: 12 }}>
                "{c.phrase}" <span style={muted}>triggers</span> <strong>{actionLabel(c.action)}</strong>
              </span>
              <button
                type="button"
                title="Delete trigger keyword"
                aria-label="Delete trigger keyword"
                onClick={() => setCommands((list) => list.filter((x) => x.phrase !== c.phrase))}
              >
                <Trash2 size={12} />
              </button>
            </div>
          ))}
        </div>
      </Card>
    </div>
  );
}
