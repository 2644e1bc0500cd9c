// The Media Player files an opened session named that this computer does not have: listed by name
// as missing (packages never carry them), until the file is added here or the operator forgets it.
import { FileWarning, X } from "lucide-react";
import { useState } from "react";
import { missingPlayerFiles, readMissingPlayerFiles, writeMissingPlayerFiles, type PlayerFileName } from "./playerFilesAway";

const pageStorage = (): Storage | undefined => {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
};

export function MissingPlayerFiles({ present, storage = pageStorage() }: { present: readonly { name: string }[]; storage?: Storage }) {
  const [named, setNamed] = useState<PlayerFileName[]>(() => readMissingPlayerFiles(storage));
  const missing = missingPlayerFiles(named, present);
  if (missing.length === 0) return null;
  const forget = (name: string) => {
    const next = named.filter((f) => f.name !== name);
    writeMissingPlayerFiles(storage, next);
    setNamed(next);
  };
  return (
    <section className="kivo-mp-group kivo-mp-missing" data-group="missing" aria-label="Missing on this computer">
      <header className="kivo-mp-group-head">Missing on this computer<span>{missing.length}</span></header>
      {missing.map((f) => (
        <div key={f.name} className="kivo-lib-row kivo-mp-row" data-missing={f.name}
          title="Named by the opened session; Media Player files stay on the computer they were added on. Add the file here to use it.">
          <FileWarning size={14} />
          <span className="kivo-lib-row-text">
            <span className="kivo-lib-row-title">{f.name}</span>
            <span className="kivo-lib-row-sub">{f.type ? `${f.type} · ` : ""}missing</span>
          </span>
          <button type="button" className="kivo-lib-icon" title={`Forget ${f.name}`} aria-label={`Forget ${f.name}`} onClick={() => forget(f.name)}><X size={12} /></button>
        </div>
      ))}
    </section>
  );
}
