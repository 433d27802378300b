#pragma once
// Everything the application model works with that reaches outside it: time, the network, the
// engine, audio, DMX output, discovery, the offline cache and the desktop. The model takes the
// whole bundle at construction and owns it for its life; `makeProductionModelServices` wires the
// real parts, and the model tests' harness fills the same bundle with fakes and local servers.
//
// Creating the bundle starts nothing: no timer, socket, capture, request or device listener.
//
// Members are destroyed in reverse order, so each service outlives the services built over it:
// the scheduler's clock outlives the UDP transport and discovery that read it, the cache outlives
// the harness download that writes to it, the audio hardware outlives the capture and the device
// monitor.

#include "audio/AudioInputDeviceMonitor.h"
#include "audio/MicCapture.h"
#include "cloud/URLRequestPerforming.h"
#include "dmx/LiveDmxOutput.h"
#include "model/ArtNetDiscovering.h"
#include "model/DisconnectNotifier.h"
#include "model/EngineHosting.h"
#include "model/FileRevealer.h"
#include "model/FontRegistrar.h"
#include "model/MicrophoneAuthorizer.h"
#include "model/UrlOpener.h"
#include "model/WebSocketConnection.h"
#include "platform/AudioHardware.h"
#include "platform/RunLoop.h"
#include "platform/Scheduler.h"
#include "show/HarnessLoader.h"
#include "show/OfflineShowCache.h"

#include <QStringList>

#include <memory>

namespace harlune {

struct ModelServices {
    // Time: timers, sleeps, deferred task starts and the monotonic clock.
    std::unique_ptr<Scheduler> scheduler;

    // The offline cache over the preferences and credential stores. Before the harness loader,
    // whose download worker may still be writing to it while the loader is destroyed.
    std::unique_ptr<OfflineShowCache> cache;

    // The cloud: the request seam of every API call, the show-updates websocket, the disconnect
    // notice, and the harness download (which uses a network session of its own).
    std::shared_ptr<URLRequestPerforming> apiSession;
    std::unique_ptr<WebSocketFactory> webSockets;
    std::unique_ptr<DisconnectNotifier> disconnectNotifier;
    std::unique_ptr<HarnessLoader> harness;

    std::unique_ptr<EngineHosting> engine;

    // Audio: the hardware, the run loop a capture start turns while it waits for a device, the
    // capture (with its recording controller) and the input-device monitor over that hardware.
    std::unique_ptr<AudioHardware> audioHardware;
    std::unique_ptr<RunLoop> runLoop;
    std::unique_ptr<MicCapture> mic;
    std::unique_ptr<AudioInputDeviceMonitor> audioDevices;
    std::unique_ptr<MicrophoneAuthorizer> microphone;

    // DMX: both live outputs, and Art-Net discovery (not started).
    std::unique_ptr<LiveDmxOutput> dmxOutput;
    std::unique_ptr<ArtNetDiscovering> artnetDiscovery;

    // The desktop.
    std::unique_ptr<UrlOpener> urlOpener;
    std::unique_ptr<FileRevealer> fileRevealer;
    std::unique_ptr<FontRegistrar> fontRegistrar;

    // The process arguments, program path first; they choose the cloud server.
    QStringList arguments;

    // The engine, the merge and the sends run on their own thread (the program), or inline on
    // the model's thread, ticked by the scheduler's frame timer (tests in virtual time).
    bool outputThread = false;

    // True when every member is set.
    bool isComplete() const;
};

// The real parts: a Qt scheduler on the steady clock, a QNetworkAccessManager session, QWebSocket
// connections, the worker-thread disconnect notice, the engine host, PulseAudio (waiting up to
// about 1.5 s for the sound server) with the capture at 44100 Hz and the device monitor, live DMX
// output over the UDP transport and the Enttec sender with their default devices, Art-Net
// discovery on port 6454, the offline cache over the JSON preferences file and the Secret Service
// keyring, and the desktop's browser, file manager and font database.
ModelServices makeProductionModelServices(QStringList arguments);

} // namespace harlune
