// appquit's window list for GNOME Shell 43 and 44, which load extensions as scripts.
/* exported init */

const {Gio, GLib, Meta} = imports.gi;

@CORE@

class Extension {
    enable() {
        this._service = new WindowListService();
    }

    disable() {
        this._service.destroy();
        this._service = null;
    }
}

function init() {
    return new Extension();
}
