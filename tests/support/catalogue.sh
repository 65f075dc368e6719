# Sourced by the host simulator's tests: the plug-in's catalogue as
# "hostsim list" prints it once the host has loaded the plug-in, written once
# for every test that expects it. It is what the host shows, so it is
# written out here rather than read from the plug-in's table.
plugin_catalogue='plugin: Glyphane By Zarvik (glyphane.plug): Glyphane by Zarvik, 6 commands, 1 tags
command 1: Change Nick with Unicode Characters | /xglynick | nickname
command 2: Convert Text into UniCode Character | /xgly | text
command 3: Replace current Nick with UniCode Characters | /xglyreplacenick |
command 4: Reset current Nick(with UniCode Character) to normal Characters | /xglyresetnick |
command 5: (none)
command 6: (none)'
