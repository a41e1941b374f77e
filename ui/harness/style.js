// The style fixture (style.html) loads the page's own style sheet and nothing else.
import '../src/style.css';
