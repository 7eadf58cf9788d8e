// The page that `osoba-lesson --serve` serves: the page itself, with the
// editor in the source pane's place (the build puts editor-pane.js there),
// and the link to its server.
import './app.js';
import './server-link.js';
