// The "Download Bibles" sub-tab: the cloud catalogue with install, bulk install and uninstall.
import { useEffect, useSyncExternalStore } from "react";
import {
  bulkButtonState,
  filterEntries,
  getBibleCloudStore,
  installedCountLabel,
  rowAction,
  sizeLabel,
  type BibleCloudStore,
} from "./bibleCloudStore";
import "./store.css";

export interface BibleStoreViewProps {
  store?: BibleCloudStore;
  /** Load the catalogue on mount (the dialog opened on this sub-tab). */
  loadOnMount?: boolean;
}

export function useBibleStoreState(store: BibleCloudStore) {
  return useSyncExternalStore(
    (cb) => store.subscribe(cb),
    () => store.getState(),
    () => store.getState(),
  );
}

export function BibleStoreView({ store = getBibleCloudStore(), loadOnMount = true }: BibleStoreViewProps) {
  const s = useBibleStoreState(store);
  useEffect(() => {
    const detach = store.attach();
    if (loadOnMount) void store.loadCatalog();
    return detach;
  }, [store, loadOnMount]);

  const bulk = bulkButtonState(s);
  const rows = filterEntries(s.catalogEntries, s.searchText);

  return (
    <div className="kivo-bible-store" data-testid="bible-store">
      <div className="kivo-bible-store__actions">
        <button type="button" disabled={s.catalogLoading} onClick={() => void store.loadCatalog()}>
          <span className={s.catalogLoading ? "kivo-spin" : undefined} aria-hidden="true">
            ⟳
          </span>
          Refresh
        </button>
        <button type="button" disabled={bulk.disabled} onClick={() => void store.downloadAll()}>
          {bulk.label}
        </button>
      </div>
      <input
        type="search"
        placeholder="Search 35+ Bible translations..."
        value={s.searchText}
        onChange={(e) => store.setSearchText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            store.setSearchText("");
            e.currentTarget.blur();
          }
        }}
      />
      <div className="kivo-bible-store__count">{installedCountLabel(s.catalogEntries)}</div>
      {s.lastError && (
        <div role="alert" className="kivo-bible-store__error">
          {s.lastError}
          <button type="button" aria-label="Dismiss" onClick={() => store.clearError()}>
            ×
          </button>
        </div>
      )}
      {s.catalogLoading && s.catalogEntries.length === 0 && <div className="kivo-bible-store__busy">Connecting to Bible server...</div>}
      <div className="kivo-bible-store__grid">
        {rows.map((entry) => {
          const action = rowAction(entry, s);
          return (
            <div key={entry.id} className="kivo-bible-store__card" data-version={entry.id}>
              <div>
                <span className="kivo-bible-store__id">{entry.id.toUpperCase()}</span>
                {entry.is_core && <span className="kivo-bible-store__core">Core</span>}
              </div>
              <div className="kivo-bible-store__name" title={entry.name}>{entry.name}</div>
              <div className="kivo-bible-store__size">{sizeLabel(entry.size)}</div>
              <div className="kivo-bible-store__side">
                {action.kind === "deleting" && <span className="kivo-bible-store__busy">Deleting...</span>}
                {action.kind === "installed" && (
                  <>
                    <span className="kivo-bible-store__installed">Installed</span>
                    {action.canUninstall && (
                      <button
                        type="button"
                        title={action.uninstallTitle}
                        aria-label={action.uninstallTitle}
                        disabled={action.uninstallDisabled}
                        onClick={() => void store.uninstall(entry.id)}
                      >
                        🗑
                      </button>
                    )}
                  </>
                )}
                {action.kind === "download" && (
                  <button type="button" disabled={action.disabled} onClick={() => void store.download(entry.id)}>
                    {action.label}
                  </button>
                )}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

export interface BibleSettingsTabsProps {
  subTab: "settings" | "download";
  onSubTabChange(tab: "settings" | "download"): void;
  store?: BibleCloudStore;
  /** The "Bible Settings" sub-tab's content, owned by the settings dialog. */
  settings?: React.ReactNode;
}

/** The Bible area of the style settings dialog: "Bible Settings" and "Download Bibles". */
export function BibleSettingsTabs({ subTab, onSubTabChange, store = getBibleCloudStore(), settings }: BibleSettingsTabsProps) {
  return (
    <div>
      <div role="tablist">
        <button type="button" role="tab" aria-selected={subTab === "settings"} onClick={() => onSubTabChange("settings")}>
          Bible Settings
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={subTab === "download"}
          onClick={() => {
            // Pressing the sub-tab reloads; opening on it loads through the view's mount.
            if (subTab === "download") void store.loadCatalog();
            onSubTabChange("download");
          }}
        >
          Download Bibles
        </button>
      </div>
      {subTab === "download" ? <BibleStoreView store={store} /> : settings}
    </div>
  );
}
