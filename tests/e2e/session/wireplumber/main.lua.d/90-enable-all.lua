-- The private test session has no devices to monitor: keep the default metadata, access and the
-- stream and device defaults, leave out ALSA, V4L2, libcamera and node suspension.
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
