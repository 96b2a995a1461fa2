#!/usr/bin/env bash
# Serves a folder over HTTPS with one of the web servers people host releases
# on, as the current user, from a configuration written into the state folder:
#   web-server.sh start nginx|apache2|lighttpd <state dir> <site dir> <cert.pem> <key.pem> [options]
#       --port N        listen on N (default: a free high port, tried until one binds)
#       --rate BYTES    nginx: cap every answer under /static/ at BYTES per second (limit_rate)
#   web-server.sh stop <state dir>
#   web-server.sh version nginx|apache2|lighttpd   prints the server's version
# The site is served as it is: /api/desktop/version (a file without an
# extension) as application/json, with gzip on under nginx; everything else as
# application/octet-stream. Under nginx, /changing/installer.exe is
# <site>/changing/old.exe, but for a range that starts at byte 60000000 or
# later it is <site>/changing/new.exe: a file replaced while a download
# passed that byte, the same way every time.
# The state folder receives the configuration, the pid, the logs (access.log
# records each request's range and if-range), the server's temporary files
# and the port (<state>/port, written once the server answers). No system
# service, folder or configuration is used or touched. The servers run as the
# current user, root included, but for Apache's workers, which refuse to run
# as root and serve as nobody then: the site must be readable by others.
set -euo pipefail

usage() {
    echo "usage: web-server.sh start nginx|apache2|lighttpd <state dir> <site dir> <cert.pem> <key.pem>" \
         "[--port N] [--rate BYTES] | stop <state dir>" >&2
    exit 2
}

name=web-server
what=server
# shellcheck source=background-program.sh
. "$(dirname "$0")/background-program.sh"

# The server started in $state, as its pid is checked against: none when no
# server was started there.
read_program() { program=$(cat "$state/program" 2>/dev/null || true); }

# An access log line: the request, the status, the body bytes, the range and
# if-range asked, the user agent.
ACCESS_FIELDS='"%r" %>s %B range="%{Range}i" if-range="%{If-Range}i" agent="%{User-Agent}i"'

nginx_config() {
    local limit=
    [ -z "$rate" ] || limit="limit_rate $rate;"
    local user=
    # Run by root, nginx's workers would be nobody's; they stay the user's.
    [ "$(id -u)" -ne 0 ] || user="user root root;"
    cat <<EOF
$user
daemon off;
master_process on;
worker_processes 2;
pid $state/server.pid;
error_log $state/error.log notice;
events { worker_connections 128; }
http {
    log_format ranges '"\$request" \$status \$body_bytes_sent range="\$http_range" if-range="\$http_if_range"'
                      ' agent="\$http_user_agent"';
    access_log $state/access.log ranges;
    client_body_temp_path $state/tmp/body;
    proxy_temp_path $state/tmp/proxy;
    fastcgi_temp_path $state/tmp/fastcgi;
    uwsgi_temp_path $state/tmp/uwsgi;
    scgi_temp_path $state/tmp/scgi;
    types { application/octet-stream exe; }
    default_type application/octet-stream;
    # The version of /changing/installer.exe a request sees: the new one from byte 60000000 on.
    map \$http_range \$changing_version {
        "~^bytes=([6-9][0-9]{7}|[0-9]{9,})-" new;
        default old;
    }
    server {
        listen 127.0.0.1:$port ssl;
        server_name localhost;
        ssl_certificate $cert;
        ssl_certificate_key $key;
        root $site;
        location = /api/desktop/version {
            default_type application/json;
            gzip on;
            gzip_types application/json;
            gzip_min_length 0;
        }
        location /static/ { $limit }
        location = /changing/installer.exe {
            try_files /changing/\$changing_version.exe =404;
        }
    }
}
EOF
}

apache2_config() {
    local modules=/usr/lib/apache2/modules user=
    if [ "$(id -u)" -eq 0 ]; then user="User nobody
Group nogroup"; fi
    cat <<EOF
ServerRoot $state
ServerName localhost
Listen 127.0.0.1:$port
PidFile $state/server.pid
DefaultRuntimeDir $state/tmp
Mutex file:$state/tmp default
ErrorLog $state/error.log
LogLevel warn
$user
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule mime_module $modules/mod_mime.so
LoadModule ssl_module $modules/mod_ssl.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
TypesConfig /dev/null
DefaultType none
AddType application/octet-stream .exe
CustomLog $state/access.log "${ACCESS_FIELDS//\"/\\\"}"
KeepAlive On
MaxKeepAliveRequests 0
DocumentRoot $site
<Directory $site>
    Require all granted
</Directory>
<Location /api/desktop/version>
    ForceType application/json
</Location>
SSLEngine on
SSLCertificateFile $cert
SSLCertificateKeyFile $key
SSLSessionCache shmcb:$state/tmp/ssl-cache(512000)
EOF
}

lighttpd_config() {
    cat <<EOF
server.modules = ("mod_openssl", "mod_accesslog")
server.document-root = "$site"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$state/error.log"
server.upload-dirs = ("$state/tmp")
accesslog.filename = "$state/access.log"
accesslog.format = "${ACCESS_FIELDS//\"/\\\"}"
ssl.engine = "enable"
ssl.pemfile = "$cert"
ssl.privkey = "$key"
mimetype.assign = ("" => "application/octet-stream")
\$HTTP["url"] == "/api/desktop/version" {
    mimetype.assign = ("" => "application/json")
}
EOF
}

# Whether something accepts connections on 127.0.0.1:$1.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts the server on $port and waits until it answers; fails when it stops first.
start_on_port() {
    "${kind}_config" > "$state/$kind.conf"
    : > "$state/error.log"
    case $kind in
    nginx) server_command=(nginx -p "$state" -e "$state/error.log" -c "$state/nginx.conf") ;;
    apache2) server_command=(/usr/sbin/apache2 -DFOREGROUND -f "$state/apache2.conf") ;;
    lighttpd) server_command=(lighttpd -D -f "$state/lighttpd.conf") ;;
    esac
    # Our output closed: ctest waits for every process that holds it.
    realpath "$(command -v "${server_command[0]}")" > "$state/program"
    read_program
    "${server_command[@]}" </dev/null >>"$state/error.log" 2>&1 &
    echo $! > "$state/pid"
    for _ in $(seq 200); do
        program_running "$(cat "$state/pid")" || break
        if listening "$port"; then
            echo "$port" > "$state/port"
            return 0
        fi
        sleep 0.05
    done
    stop_program
    return 1
}

start_server() {
    [ $# -ge 5 ] || usage
    kind=$1
    case $kind in nginx | apache2 | lighttpd) ;; *) usage ;; esac
    mkdir -p "$2" && state=$(cd "$2" && pwd)
    site=$(cd "$3" && pwd)
    cert=$(realpath "$4")
    key=$(realpath "$5")
    shift 5
    local fixed_port=
    rate=
    while [ $# -gt 0 ]; do
        case $1 in
        --port) fixed_port=$2 ;;
        --rate) rate=$2 ;;
        *) usage ;;
        esac
        shift 2
    done
    read_program
    stop_program
    mkdir -p "$state/tmp"
    local attempt
    for attempt in $(seq 10); do
        port=${fixed_port:-$((40000 + RANDOM % 20000))}
        if listening "$port"; then
            [ -z "$fixed_port" ] || { echo "web-server: port $port is in use" >&2; return 1; }
            continue
        fi
        start_on_port && return 0
        # Another program may have taken the port in the meantime: try another.
        if [ -n "$fixed_port" ] || ! grep -q "in use" "$state/error.log"; then break; fi
    done
    echo "web-server: $kind did not start (attempt $attempt); its log:" >&2
    cat "$state/error.log" >&2
    return 1
}

[ $# -ge 2 ] || usage
case $1 in
start) shift; start_server "$@" ;;
stop)
    state=$(cd "$2" && pwd) || exit 0  # no state folder, no server
    read_program
    stop_program ;;
version)
    case $2 in
    nginx) nginx -v 2>&1 | sed 's/.*version: //' ;;
    apache2) /usr/sbin/apache2 -v | sed -n 's/^Server version: //p' ;;
    lighttpd) lighttpd -v | cut -d' ' -f1 ;;
    *) usage ;;
    esac ;;
*) usage ;;
esac
