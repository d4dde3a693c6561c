#pragma once

#include <mosquitto.h>
#include <QString>

namespace dra {

// The calls of libmosquitto the client makes, found in the library when the first connection
// is made: a program with MQTT off never loads it, nor the OpenSSL libraries it brings (some
// megabytes of memory and a part of the start-up).
struct MosquittoApi {
    decltype(&mosquitto_strerror) strerror;
    decltype(&mosquitto_new) make;
    decltype(&mosquitto_destroy) destroy;
    decltype(&mosquitto_int_option) int_option;
    decltype(&mosquitto_connect_callback_set) connect_callback_set;
    decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set;
    decltype(&mosquitto_message_callback_set) message_callback_set;
    decltype(&mosquitto_username_pw_set) username_pw_set;
    decltype(&mosquitto_will_set) will_set;
    decltype(&mosquitto_tls_set) tls_set;
    decltype(&mosquitto_connect_async) connect_async;
    decltype(&mosquitto_socket) socket;
    decltype(&mosquitto_loop_read) loop_read;
    decltype(&mosquitto_loop_write) loop_write;
    decltype(&mosquitto_loop_misc) loop_misc;
    decltype(&mosquitto_want_write) want_write;
    decltype(&mosquitto_ssl_get) ssl_get;
    decltype(&mosquitto_disconnect) disconnect;
    decltype(&mosquitto_publish) publish;
    decltype(&mosquitto_subscribe) subscribe;
    decltype(&mosquitto_reason_string) reason_string;
    // OpenSSL's SSL_pending, from the library libmosquitto brings.
    int (*ssl_pending)(const void* ssl);

    // The library loaded and initialised, once for the program; nullptr when it cannot be,
    // with the reason in error.
    static const MosquittoApi* get(QString* error);
};

}  // namespace dra
