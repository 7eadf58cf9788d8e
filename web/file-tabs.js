// The tabs above the source pane, one for each of a program's files where
// it has more than one; the pane's heading names the file shown. Shared by
// the plain source pane and the editors of the served page.
const tabs = document.querySelector('#source-files');
const title = document.querySelector('#source-title');
let names = [];

/** A tab for each of `files` (their names), each showing its file through `choose(index)`. */
export function showTabs(files, choose) {
  names = files;
  tabs.hidden = names.length < 2;
  tabs.replaceChildren(
    ...(tabs.hidden ? [] : names).map((name, file) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.setAttribute('role', 'tab');
      tab.setAttribute('aria-controls', 'source');
      tab.textContent = name;
      tab.addEventListener('click', () => choose(file));
      return tab;
    }),
  );
}

/** Marks the tab of the file shown, and names it above the pane. */
export function selectTab(file) {
  for (const [index, tab] of [...tabs.children].entries()) tab.setAttribute('aria-selected', String(index === file));
  if (names.length > 1) title.textContent = names[file];
}
