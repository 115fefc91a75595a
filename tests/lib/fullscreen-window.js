// Usage: gjs fullscreen-window.js COLOUR FILE
// Shows a window of one colour (#RRGGBB) that asks the window manager or
// compositor for fullscreen, as a video player or a game does, under X or
// Wayland, whichever the session is. Each time its state changes it writes
// it to FILE, as the window system tells it: "fullscreen" and "focused", each
// where it holds ("fullscreen focused" once both do). On SIGUSR1 it leaves
// fullscreen, as a user's key for it does.
imports.gi.versions.Gdk = '3.0';
imports.gi.versions.Gtk = '3.0';
const { Gdk, GLib, Gtk } = imports.gi;

Gtk.init(null);
const [colour, file] = ARGV;
const css = new Gtk.CssProvider();
css.load_from_data(`window { background: ${colour}; }`);
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
  Gtk.STYLE_PROVIDER_PRIORITY_USER);

const window = new Gtk.Window({ title: 'fullscreen' });
window.connect('window-state-event', () => {
  const state = window.get_window().get_state();
  const words = [];
  if (state & Gdk.WindowState.FULLSCREEN)
    words.push('fullscreen');
  if (state & Gdk.WindowState.FOCUSED)
    words.push('focused');
  GLib.file_set_contents(file, `${words.join(' ')}\n`);
  return false;
});
window.connect('destroy', () => Gtk.main_quit());
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 10 /* SIGUSR1 */, () => {
  window.unfullscreen();
  return GLib.SOURCE_CONTINUE;
});
window.fullscreen();
window.show_all();
Gtk.main();
