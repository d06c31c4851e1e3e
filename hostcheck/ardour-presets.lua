-- One round of hostcheck/ardour-presets.sh, run by ardour7-lua with the Dummy backend:
--   ardour7-lua ardour-presets.lua factory|user ROUND SESSION-FOLDER
-- Makes a session with one track, adds the VST3 plug-in found on VST3_PATH and at once loads a
-- preset: a factory one (a program), or a user preset saved just before. Each step is printed as
-- it starts, so that the caller can say where a round that never ends stopped. The last line is
-- "RESULT ok ..." or "RESULT failed ...".

local mode, round, folder = arg[1], tonumber(arg[2]), arg[3]
local pluginName = "VRIX OSMERE"
-- The value a user round sets before the save, moves after it and looks for after the load.
local probeLabel = "EXACT AMOUNT"

local function step(text)
  print("STEP " .. text)
  io.stdout:flush()
end

local function finish(ok, text)
  print("RESULT " .. (ok and "ok " or "failed ") .. text)
  io.stdout:flush()
  close_session()
  os.exit(ok and 0 or 1)
end

-- Lets the engine run a few cycles, so that values the plug-in reports back have arrived.
local function settle()
  for _ = 1, 8 do ARDOUR.LuaAPI.wait_for_process_callback(1, 1000) end
end

step("starting the Dummy engine")
AudioEngine:set_backend("None (Dummy)", "", "")
if AudioEngine:start(false) ~= 0 then finish(false, "the Dummy engine did not start") end

step("making the session")
if not create_session(folder, "presets", 48000) then finish(false, "no session in " .. folder) end
local track = Session:new_audio_track(2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()

step("making the plug-in")
local proc = ARDOUR.LuaAPI.new_plugin(Session, pluginName, ARDOUR.PluginType.VST3, "")
if proc:isnil() then finish(false, "no VST3 named " .. pluginName .. " on VST3_PATH") end
local plugin = proc:to_insert():plugin(0)

local function addToTrack()
  step("adding the plug-in to the track")
  if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then finish(false, "the track refused the plug-in") end
end

local function value(index)
  return (ARDOUR.LuaAPI.get_processor_param(proc, index, false))
end

local function values()
  local all = {}
  for i = 0, plugin:parameter_count() - 1 do all[i] = value(i) end
  return all
end

if mode == "factory" then
  -- Program 0 is the one the plug-in starts with; the rounds walk through the others.
  local function program(index)
    return plugin:preset_by_uri(string.format("VST3-P:%s:%04d", plugin:unique_id(), index))
  end
  local programs = 0
  while program(programs) ~= nil do programs = programs + 1 end
  if programs < 2 then finish(false, "the plug-in lists " .. programs .. " factory presets") end
  local preset = program(1 + (round - 1) % (programs - 1))
  local before = values()
  -- The preset is picked the moment the plug-in is on the track, before its first blocks.
  addToTrack()
  step("loading factory preset '" .. preset.label .. "'")
  if not plugin:load_preset(preset) then finish(false, "Ardour could not load '" .. preset.label .. "'") end
  step("running after the load")
  settle()
  local changed, after = 0, values()
  for i, v in pairs(before) do
    if math.abs(after[i] - v) > 1e-6 then changed = changed + 1 end
  end
  if changed == 0 then finish(false, "'" .. preset.label .. "' loaded but no value changed") end
  finish(true, "'" .. preset.label .. "' loaded, " .. changed .. " values changed")
elseif mode == "user" then
  local probe
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_label(i) == probeLabel then probe = i end
  end
  if probe == nil then finish(false, "no parameter labelled " .. probeLabel) end
  addToTrack()
  local saved = 0.25 + 0.05 * (round % 10)
  ARDOUR.LuaAPI.set_processor_param(proc, probe, saved)
  settle()
  local name = "Round " .. round
  step("saving user preset '" .. name .. "'")
  local preset = plugin:save_preset(name)
  if not preset.valid then finish(false, "Ardour could not save '" .. name .. "'") end
  ARDOUR.LuaAPI.set_processor_param(proc, probe, 0.95)
  settle()
  step("loading user preset '" .. name .. "'")
  if not plugin:load_preset(preset) then finish(false, "Ardour could not load '" .. name .. "'") end
  step("running after the load")
  settle()
  local now = value(probe)
  if math.abs(now - saved) > 1e-3 then
    finish(false, string.format("'%s' loaded but %s is %.3f, saved as %.3f", name, probeLabel, now, saved))
  end
  finish(true, string.format("'%s' saved and loaded, %s back at %.3f", name, probeLabel, now))
else
  finish(false, "unknown mode " .. tostring(mode))
end
