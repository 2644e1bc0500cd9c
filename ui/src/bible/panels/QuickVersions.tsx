// A row of quick translations: a chip per version to switch to it or take it off the row, and
// "+ Add Version" with a filtered list of the versions not on it yet.
import { VersionChip } from "./VersionChip";
import { addableVersions } from "./helpers";
import "./panels.css";

export interface QuickVersionsProps {
  /** The row's version ids, in order. */
  quick: readonly string[];
  selected: string;
  /** Every version that can be added (id and name). */
  versions: readonly { id: string; name?: string }[];
  /** A version not installed: marked and not chosen. */
  isMissing?(id: string): boolean;
  onChoose(id: string): void;
  onRemove(id: string): void;
  /** A version picked from the add list. */
  onAdd(id: string): void;
  addOpen: boolean;
  onAddOpenChange(open: boolean): void;
  filter: string;
  onFilterChange(filter: string): void;
}

export function QuickVersions(p: QuickVersionsProps) {
  const list = addableVersions(p.versions, p.quick, p.selected, p.filter);
  return (
    <section className="kivo-quick-versions" aria-label="Translation">
      <span className="kivo-quick-versions__label">Translation</span>
      <div className="kivo-quick-versions__chips">
        {p.quick.map((id) => {
          const missing = p.isMissing?.(id) ?? false;
          return (
            <VersionChip
              key={id}
              id={id}
              title={missing ? `${id} not installed` : id}
              isActive={id === p.selected}
              missing={missing}
              onClick={() => !missing && p.onChoose(id)}
              onRemove={() => p.onRemove(id)}
              removeLabel={`Delete ${id} translation`}
              removeTitle={`Delete ${id} translation`}
            />
          );
        })}
        <button type="button" className="kivo-quick-versions__add" onClick={() => p.onAddOpenChange(!p.addOpen)}>
          + Add Version
        </button>
      </div>
      {p.addOpen && (
        <div className="kivo-quick-versions__list">
          <input className="kivo-bible-input" value={p.filter} placeholder="Type to filter versions..." onChange={(e) => p.onFilterChange(e.target.value)} autoFocus />
          {list.length === 0 ? (
            <p className="kivo-bible-note">No matching versions</p>
          ) : (
            list.map((v) => (
              <button key={v.id} type="button" onClick={() => p.onAdd(v.id)}>
                <strong>{v.id}</strong> {v.name}
              </button>
            ))
          )}
        </div>
      )}
    </section>
  );
}
