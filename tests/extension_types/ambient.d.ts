// What GNOME Shell gives an extension module: the gi:// and resource:// imports, and global.
import '@girs/gjs';
import '@girs/gjs/dom';
import '@girs/gnome-shell/ambient';
import '@girs/gnome-shell/extensions/global';
