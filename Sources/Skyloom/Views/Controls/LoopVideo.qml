// One video file playing in an endless loop, filling the item with its aspect kept and the
// overflow cut, on black. Nothing of it (its black included) shows until the source's first
// frame, so what lies under it stays visible while a file loads or fails; that moment
// and a playback failure are reported once per source, with the source, so an owner can
// drop the reports of a file it no longer shows. Play, pause, rate and volume change the
// one player in place; removal stops it and detaches its output.
import QtQuick
import QtMultimedia

Rectangle {
    id: loop

    // The file to play.
    property url source
    // The rate while playing.
    property real speed: 1
    // 0 to 1; 0 also mutes.
    property real volume: 0
    property bool playing: true

    // The source's first frame is on screen (once per source).
    signal firstFrame(url source)
    // The source failed (once per source); `message` is for the user.
    signal failed(url source, string message)

    // The sources whose first frame, and whose failure, were reported.
    property url shownSource
    property url failedSource

    readonly property string fallbackMessage: "This wallpaper could not be played. Check your connection and try again."

    color: "black"
    clip: true
    opacity: 0

    function apply() {
        if (playing) {
            player.playbackRate = speed > 0 ? speed : 1
            player.play()
        } else {
            player.pause()
        }
    }

    onSourceChanged: {
        // The old file's picture goes at once; the new one shows from its first frame.
        loop.opacity = 0
        player.source = source
        apply()
    }
    onPlayingChanged: apply()
    onSpeedChanged: if (playing) player.playbackRate = speed > 0 ? speed : 1
    onVolumeChanged: hearIfLoud()

    // The sound goes out only once there is something to hear: a silent loop (a preview)
    // never opens an audio device, so the player neither decodes its sound nor waits on
    // the sound server. Once made, the output stays with the player and follows the volume.
    function hearIfLoud() {
        if (volume <= 0 || player.audioOutput !== null) return
        player.audioOutput = soundComponent.createObject(loop)
    }

    Component {
        id: soundComponent
        AudioOutput {
            objectName: "loopAudio"
            volume: loop.volume
            muted: loop.volume === 0
        }
    }

    MediaPlayer {
        id: player
        objectName: "loopPlayer"
        loops: MediaPlayer.Infinite
        videoOutput: output
        onErrorOccurred: function(error, errorString) {
            // One bad file can report more than one error: the first is the one.
            const current = loop.source
            if (current.toString() === "" || current.toString() === loop.failedSource.toString()) return
            loop.failedSource = current
            loop.failed(current, errorString !== "" ? errorString : loop.fallbackMessage)
        }
    }

    VideoOutput {
        id: output
        objectName: "loopOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        // Fires on every frame: the first one of a source reveals it and is reported. A frame
        // is the source's only once the player has its media (not the last one of the file
        // before, nor the empty one a stop leaves).
        onFrameUpdated: function(size) {
            const current = loop.source
            if (current.toString() === "" || current.toString() === loop.shownSource.toString()) return
            if (size.width <= 0 || size.height <= 0 || player.error !== MediaPlayer.NoError) return
            if (player.mediaStatus !== MediaPlayer.LoadedMedia && player.mediaStatus !== MediaPlayer.BufferingMedia
                    && player.mediaStatus !== MediaPlayer.BufferedMedia) return
            loop.shownSource = current
            loop.opacity = 1
            loop.firstFrame(current)
        }
    }

    Component.onCompleted: {
        hearIfLoud()
        player.source = source
        apply()
    }
    Component.onDestruction: {
        player.stop()
        player.videoOutput = null
        player.source = ""
    }
}
