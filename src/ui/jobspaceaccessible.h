#pragma once

class QMenu;

/**
 * The job manager window as a screen reader sees it: its parts, and the
 * list's pop-up menu while it is open. The toolkit leaves pop-up windows out
 * of the accessibility tree; the list's pop-up menus are reached from the
 * window they belong to.
 */
namespace JobSpaceAccessibility {

/** Installs the bridge for every job manager window (once, however often it is called). */
void install();
/** Marks `menu`, a direct child of the window, as one of the list's pop-up menus. */
void markListPopup(QMenu *menu);

} // namespace JobSpaceAccessibility
