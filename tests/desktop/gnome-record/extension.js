// Appends a line to $XDG_CACHE_HOME/shown for every notification that the
// shell is given: its source's first title (the sender's app name for
// notify-send), title, body, icon path and urgency (the shell's CRITICAL is 3),
// then whether banners were on for it (Do Not Disturb turns them off) and
// whether the screen was taken by a fullscreen window.
//
// With RECORD_LEAVE_OVERVIEW set in the shell's environment, it also activates
// each new window once it is shown, which leaves the overview where the
// shell starts, as a user's click on the window does.
const { Gio, GLib } = imports.gi;
const Main = imports.ui.main;

class Recorder {
  enable() {
    this._sourceAdded = Main.messageTray.connect('source-added', (_tray, source) => {
      source.connect('notification-added', (_source, notification) =>
        this._record(source, notification));
    });
    this._signals = [];
    if (GLib.getenv('RECORD_LEAVE_OVERVIEW')) {
      // Once the window is shown, as a user clicks what they see.
      this._signals.push([global.display, global.display.connect('window-created', (_display, window) => {
        const id = window.connect('shown', () => {
          window.disconnect(id);
          // Not while the shell still starts, which ends in the overview.
          if (!Main.layoutManager._startingUp)
            Main.activateWindow(window);
          else
            Main.layoutManager.connectObject('startup-complete', () => Main.activateWindow(window), this);
        });
      })]);
    }
  }

  disable() {
    Main.messageTray.disconnect(this._sourceAdded);
    for (const [object, id] of this._signals)
      object.disconnect(id);
    Main.layoutManager.disconnectObject(this);
  }

  _record(source, notification) {
    const icon = notification.gicon instanceof Gio.FileIcon
      ? notification.gicon.get_file().get_path() : String(notification.gicon);
    const fields = [source.initialTitle ?? source.title, notification.title,
      notification.bannerBodyText, icon, notification.urgency, source.policy.showBanners,
      Main.layoutManager.primaryMonitor.inFullscreen];
    const path = GLib.build_filenamev([GLib.get_user_cache_dir(), 'shown']);
    const stream = Gio.File.new_for_path(path).append_to(Gio.FileCreateFlags.NONE, null);
    stream.write_all(`${fields.join('|')}\n`, null);
    stream.close(null);
  }
}

function init() {
  return new Recorder();
}
