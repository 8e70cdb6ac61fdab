// appquit's window list for GNOME Shell 45 and later, which load extensions as modules.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';

import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

@CORE@

export default class AppquitExtension extends Extension {
    enable() {
        this._service = new WindowListService();
    }

    disable() {
        this._service.destroy();
        this._service = null;
    }
}
