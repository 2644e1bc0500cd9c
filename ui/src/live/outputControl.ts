// The output windows from the live model's side: which monitor an output goes to, opening and
// closing one with the switch following the core, and opening one from the projector settings.
import { AUDIENCE, outputWindow, perOutput } from "../bridge/outputs";
import type { ModelCore } from "./modelCore";
import type { LiveSnapshot, OutputType } from "./types";

/** How a failed open names each output: "Could not open the … output". */
export const OUTPUT_LABELS: Record<OutputType, string> = perOutput((o) => o.noun);

/** The monitor an output goes to: the one given its role, else the window's own display (the stage's second) or the selected one. */
export function monitorForRole(s: LiveSnapshot, role: OutputType): string | null {
  const roles = s.appSettings.monitorRoles ?? {};
  const match = Object.entries(roles).find(([, r]) => r === role);
  if (match) return match[0];
  const own = outputWindow(role).monitor;
  if (own) return own;
  return s.appSettings.selectedMonitor ?? null;
}

/** Opens or closes an output. A failed open reverts the switch and tells the operator. */
export async function toggleOutput(core: ModelCore, type: OutputType): Promise<void> {
  const { outputs, notifier, logger } = core.services;
  if (core.state().outputs[type]) {
    core.update({ outputs: { ...core.state().outputs, [type]: false } });
    // Closing the stage display or the lower third ends only that output; the audience
    // window is the live show.
    if (outputWindow(type).audience) core.publish({ isProjecting: false, resolvedContent: null, liveOverrideText: "" });
    try {
      await outputs.close(type);
    } catch (e) {
      logger.warn(`[App] Failed to close the ${type} output`, String(e));
    }
    return;
  }
  core.update({ outputs: { ...core.state().outputs, [type]: true } });
  try {
    await outputs.open(monitorForRole(core.state(), type), type);
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    logger.error(`[App] Failed to open the ${type} output:`, text);
    core.update({ outputs: { ...core.state().outputs, [type]: false } });
    notifier.error(`Could not open the ${OUTPUT_LABELS[type]} output`, text);
  }
}

/** Opens an output from the projector settings and publishes the full state. */
export async function openOutput(core: ModelCore, monitorId?: string | null, type?: OutputType): Promise<void> {
  const app = core.state().appSettings;
  const monitor = monitorId || app.selectedMonitor || null;
  const role = monitor ? (app.monitorRoles?.[monitor] as OutputType | undefined) : undefined;
  const output: OutputType = type || role || AUDIENCE.type;
  try {
    core.update({ outputs: { ...core.state().outputs, [output]: true } });
    await core.services.outputs.open(monitor, output);
    core.publish();
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    core.services.logger.error("[App] Remote project failed:", text);
    core.update({ outputs: { ...core.state().outputs, [output]: false } });
    core.services.notifier.error(`Could not open the ${OUTPUT_LABELS[output]} output`, text);
  }
}
