<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>AlertNotification</name>
    <message>
        <source>ほか%1件のアラートがあります。</source>
        <translation>There are %1 more alerts.</translation>
    </message>
</context>
<context>
    <name>AlertSilencer</name>
    <message>
        <source>送信元 &apos;%1&apos; は設定のAlertmanagerのどれでもありません</source>
        <translation>The source &apos;%1&apos; is none of the Alertmanagers of the settings</translation>
    </message>
    <message>
        <source>Grafanaからのアラートです (サイレンスはGrafanaで作成してください)</source>
        <translation>The alert comes from Grafana (create its silence in Grafana)</translation>
    </message>
    <message>
        <source>応答にサイレンスのIDがありません</source>
        <translation>The answer holds no silence ID</translation>
    </message>
    <message>
        <source>HTTP %1 の転送には従いません</source>
        <translation>The redirect (HTTP %1) is not followed</translation>
    </message>
    <message>
        <source>アラートが解決されたため、サイレンス (ID %1) を終了しました</source>
        <translation>The alerts are resolved: silence %1 was expired</translation>
    </message>
    <message>
        <source>サイレンス (ID %1) を終了できませんでした: %2</source>
        <translation>Silence %1 could not be expired: %2</translation>
    </message>
    <message>
        <source>アラートのサイレンスを作成しました (ID %1、%2分間)</source>
        <translation>Created a silence for the alert (ID %1, %2 minutes)</translation>
    </message>
    <message>
        <source>アラートのサイレンスを作成できませんでした: %1</source>
        <translation>Could not create a silence for the alert: %1</translation>
    </message>
    <message>
        <source>アラートのグループに照合するラベルがありません</source>
        <translation>the alert group has no labels to match</translation>
    </message>
    <message>
        <source>連絡相手&apos;%1&apos;が電話で確認しました</source>
        <translation>Callee &apos;%1&apos; acknowledged by phone</translation>
    </message>
</context>
<context>
    <name>AlertsController</name>
    <message>
        <source>発生中のアラートが変わりました (%1件): 次の再生から新しいメッセージです</source>
        <translation>The firing alerts have changed (%1): the new message plays from the next message on</translation>
    </message>
    <message>
        <source>グループに新しいアラートがあります: ジョブ%1で呼び出します</source>
        <translation>New alerts joined the group: job %1 calls for them</translation>
    </message>
    <message>
        <source>アラートが解決されました</source>
        <translation>The alert was resolved</translation>
    </message>
</context>
<context>
    <name>AutomationServer</name>
    <message>
        <source>セッションバスとの接続が切れました。バスが戻るのを待っています</source>
        <translation>The connection to the session bus was lost; waiting for the bus to come back</translation>
    </message>
    <message>
        <source>セッションバスに再接続しましたが、名前を取得できません: %1</source>
        <translation>Connected to the session bus again, but the name cannot be taken: %1</translation>
    </message>
    <message>
        <source>セッションバスに再接続しました</source>
        <translation>Connected to the session bus again</translation>
    </message>
</context>
<context>
    <name>CallEngine</name>
    <message>
        <source>&apos;%1&apos;は応答しましたが、9と#で停止されませんでした</source>
        <translation>&apos;%1&apos; answered but did not stop the calls with 9 and #</translation>
    </message>
    <message>
        <source>連絡相手&apos;%1&apos;が繰り返しを停止しました</source>
        <translation>Callee &apos;%1&apos; stopped the repetition</translation>
    </message>
    <message>
        <source>連絡者がキャンセルしました</source>
        <translation>The caller canceled the call</translation>
    </message>
    <message>
        <source>&apos;%1&apos;と連絡がとれませんでした</source>
        <translation>Could not reach &apos;%1&apos;</translation>
    </message>
    <message>
        <source>[%1]にダイヤルしています。</source>
        <translation>Dialing [%1].</translation>
    </message>
    <message>
        <source>コール中に例外が発生しました[%1]</source>
        <translation>An error occurred during the call [%1]</translation>
    </message>
    <message>
        <source>不明なエラー</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>想定外の状態(%1)です</source>
        <translation>Unexpected state (%1)</translation>
    </message>
    <message>
        <source>Press &apos;*&apos;が押されました</source>
        <translation>&apos;*&apos; was pressed</translation>
    </message>
    <message>
        <source>&apos;#&apos;が押されました</source>
        <translation>&apos;#&apos; was pressed</translation>
    </message>
    <message>
        <source>&apos;%1&apos;が押されました</source>
        <translation>&apos;%1&apos; was pressed</translation>
    </message>
    <message>
        <source>制限時間内に、受話が確認できませんでした。</source>
        <translation>The call was not answered within the time limit.</translation>
    </message>
    <message>
        <source>%1 連絡相手&apos;%2&apos;が繰り返しを停止しました</source>
        <translation>%1 Callee &apos;%2&apos; stopped the repetition</translation>
    </message>
    <message>
        <source>連絡者ユーザがキャンセルしました</source>
        <translation>The caller canceled the call</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生しています</source>
        <translation>Playing &apos;%1&apos;</translation>
    </message>
    <message>
        <source>音声ファイル&apos;%1&apos;が見つかりません</source>
        <translation>The audio file &apos;%1&apos; was not found</translation>
    </message>
    <message>
        <source>First Status Message</source>
        <translation>First Status Message</translation>
    </message>
    <message>
        <source>Last Status Message</source>
        <translation>Last Status Message</translation>
    </message>
    <message>
        <source>SAPI Engine is not phone optimized</source>
        <translation>SAPI Engine is not phone optimized</translation>
    </message>
    <message>
        <source>TAPI failed</source>
        <translation>TAPI failed</translation>
    </message>
    <message>
        <source>TAPI port open</source>
        <translation>TAPI port open</translation>
    </message>
    <message>
        <source>TAPI port close</source>
        <translation>TAPI port close</translation>
    </message>
    <message>
        <source>通話が最大の長さ (%1分) に達したので切断しました</source>
        <translation>The call reached the longest a call may last (%1 minutes) and was hung up</translation>
    </message>
    <message>
        <source>回線が呼び出しを終了しました (%1, コード %2)</source>
        <translation>The line ended the call (%1, code %2)</translation>
    </message>
    <message>
        <source>番号ではないのでダイヤルしません: %1</source>
        <translation>Not dialled, as it is no number: %1</translation>
    </message>
</context>
<context>
    <name>DatePickerEdit</name>
    <message>
        <source>カレンダー</source>
        <translation>Calendar</translation>
    </message>
    <message>
        <source>%1 (Alt+↓: カレンダー)</source>
        <translation>%1 (Alt+↓: Calendar)</translation>
    </message>
</context>
<context>
    <name>DeviceChooser</name>
    <message>
        <source>回線デバイスの選択</source>
        <translation>Choose Line Device</translation>
    </message>
    <message>
        <source>使用する回線デバイスを選んでください(&amp;D)</source>
        <translation>Choose the line &amp;device to use</translation>
    </message>
    <message>
        <source>模擬回線</source>
        <translation>Simulated Line</translation>
    </message>
    <message>
        <source>SIP回線</source>
        <translation>SIP Line</translation>
    </message>
    <message>
        <source>SIP回線 (%1)</source>
        <translation>SIP Line (%1)</translation>
    </message>
</context>
<context>
    <name>DropDownButton</name>
    <message>
        <source>Alt+↓: メニュー</source>
        <translation>Alt+↓: Menu</translation>
    </message>
</context>
<context>
    <name>Error</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>EspeakSpeech</name>
    <message>
        <source>音声のフォルダ %1 を作成できません</source>
        <translation>Cannot create the folder %1 for speech audio</translation>
    </message>
    <message>
        <source>%1 に音声ファイルを作成できません: %2</source>
        <translation>Cannot create a speech audio file in %1: %2</translation>
    </message>
    <message>
        <source>No speech synthesis engines are installed</source>
        <translation>No speech synthesis engines are installed</translation>
    </message>
    <message>
        <source>Invalid speech engine</source>
        <translation>Invalid speech engine</translation>
    </message>
</context>
<context>
    <name>FieldCheck</name>
    <message>
        <source>「%1」に、保存できない文字があります: %2
このままでは「?」や別の文字に変わって保存されるため、ほかの文字に書き換えてください。</source>
        <translation>&quot;%1&quot; contains characters that cannot be saved: %2
They would be saved as &quot;?&quot; or as other characters; replace them with other characters.</translation>
    </message>
    <message>
        <source>次のファイルは、名前に保存できない文字（%1）があるため、追加しませんでした。
%2
ファイルの名前をこの文字のない名前に変えてから、選び直してください。</source>
        <translation>The following files were not added because their names contain characters that cannot be saved (%1).
%2
Rename the files without these characters, then choose them again.</translation>
    </message>
    <message>
        <source>「%1」の値 %2 は、使える範囲（%3～%4）の外です。範囲内の値に直してください。</source>
        <translation>The value %2 of &quot;%1&quot; is outside the allowed range (%3 to %4). Enter a value within the range.</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>%1 は既に存在します。<byte value="xd"/>
置き換えますか？</source>
        <translation>%1 already exists.<byte value="xd"/>
Do you want to replace it?</translation>
    </message>
    <message>
        <source>%1<byte value="xd"/>
ファイルが見つかりません。<byte value="xd"/>
ファイル名を確かめてください。</source>
        <translation>%1<byte value="xd"/>
File not found.<byte value="xd"/>
Check the file name.</translation>
    </message>
</context>
<context>
    <name>FirstRunSettings</name>
    <message>
        <source>こちらはクオリンの自動音声です。お知らせをお聞きになるには、１を押してください。</source>
        <translation>This is an automated call from Quorlin. To hear the message, press one.</translation>
    </message>
    <message>
        <source>この呼び出しを止めるには、９を押してから、シャープを押してください。</source>
        <translation>To stop these calls, press nine, then the hash key.</translation>
    </message>
    <message>
        <source>呼び出しを停止しました。ありがとうございました。</source>
        <translation>The calls have been stopped. Thank you.</translation>
    </message>
</context>
<context>
    <name>HeartbeatList</name>
    <message>
        <source>ハートビート監視</source>
        <translation>Heartbeat Monitors</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message>
        <source>最後の連絡</source>
        <translation>Last ping</translation>
    </message>
    <message>
        <source>期限</source>
        <translation>Due by</translation>
    </message>
    <message>
        <source>呼出先</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>待機中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Fine</translation>
    </message>
    <message>
        <source>途絶 (呼出済み)</source>
        <translation>Quiet (paged)</translation>
    </message>
</context>
<context>
    <name>HeartbeatMonitors</name>
    <message>
        <source>ハートビート監視 &apos;%1&apos; が途絶えました</source>
        <translation>Heartbeat monitor &apos;%1&apos; has gone quiet</translation>
    </message>
    <message>
        <source>ハートビート監視 %1 からの連絡が %2 から途絶えています。監視システムを確認してください。</source>
        <translation>Heartbeat monitor %1 has had no ping since %2. Check the monitoring system.</translation>
    </message>
    <message>
        <source>ハートビート監視 &apos;%1&apos; が復旧しました</source>
        <translation>Heartbeat monitor &apos;%1&apos; has recovered</translation>
    </message>
</context>
<context>
    <name>HttpReceiverPage</name>
    <message>
        <source>表示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>トークンを表示</source>
        <translation>Show the token</translation>
    </message>
    <message>
        <source>サイレンスを送るAlertmanager (APIのURL、空白区切り)</source>
        <translation>Alertmanagers that silences go to (API URLs, separated by blanks)</translation>
    </message>
    <message>
        <source>http://127.0.0.1:9093 (通知のexternalURLがこのどれかのときだけ)</source>
        <translation>http://127.0.0.1:9093 (only when the notification&apos;s externalURL is one of them)</translation>
    </message>
    <message>
        <source>Alertmanagerのユーザー (Basic認証、空欄: Bearer)</source>
        <translation>Alertmanager user (basic authentication; empty: bearer)</translation>
    </message>
    <message>
        <source>Alertmanagerのパスワードまたはトークン</source>
        <translation>Alertmanager password or token</translation>
    </message>
    <message>
        <source>AlertmanagerのCA証明書ファイル</source>
        <translation>Alertmanager CA certificate file</translation>
    </message>
    <message>
        <source>AlertmanagerのCA証明書ファイルを参照</source>
        <translation>Browse for the Alertmanager CA certificate file</translation>
    </message>
    <message>
        <source>CA証明書ファイルの選択</source>
        <translation>Choose the CA certificate file</translation>
    </message>
    <message>
        <source>Grafanaからの通知にはサイレンスを作成しません。Grafanaのサイレンスは Grafana で作成してください。</source>
        <translation>Notifications from Grafana get no silence. Create Grafana&apos;s silences in Grafana.</translation>
    </message>
    <message>
        <source>確認されないアラートを再び呼び出すまで</source>
        <translation>Until an unacknowledged alert is called again</translation>
    </message>
    <message>
        <source>HTTP受信</source>
        <translation>HTTP Receiver</translation>
    </message>
    <message>
        <source>HTTPサーバー</source>
        <translation>HTTP Server</translation>
    </message>
    <message>
        <source>アラート</source>
        <translation>Alerts</translation>
    </message>
    <message>
        <source>Alertmanagerの設定 (receivers:)</source>
        <translation>Alertmanager Configuration (receivers:)</translation>
    </message>
    <message>
        <source>待ち受けアドレス</source>
        <translation>Listen address</translation>
    </message>
    <message>
        <source>127.0.0.1:8642 (空欄: 使わない)</source>
        <translation>127.0.0.1:8642 (empty: off)</translation>
    </message>
    <message>
        <source>トークン</source>
        <translation>Token</translation>
    </message>
    <message>
        <source>コピー</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>トークンをコピー</source>
        <translation>Copy Token</translation>
    </message>
    <message>
        <source>新しいトークン</source>
        <translation>New Token</translation>
    </message>
    <message>
        <source>証明書ファイル</source>
        <translation>Certificate file</translation>
    </message>
    <message>
        <source>秘密鍵ファイル</source>
        <translation>Private key file</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>証明書ファイルを参照</source>
        <translation>Browse for Certificate File</translation>
    </message>
    <message>
        <source>秘密鍵ファイルを参照</source>
        <translation>Browse for Private Key File</translation>
    </message>
    <message>
        <source>PEMファイル (*.pem *.crt *.key);;すべてのファイル (*)</source>
        <translation>PEM Files (*.pem *.crt *.key);;All Files (*)</translation>
    </message>
    <message>
        <source>TLSなしでループバック以外のアドレスでも待ち受ける</source>
        <translation>Listen on addresses other than loopback without TLS too</translation>
    </message>
    <message>
        <source>ループバック以外のアドレスで待ち受けるには、証明書と秘密鍵 (TLS) が必要です。TLSなしでは、トークンがネットワークを平文で流れます。</source>
        <translation>Listening on an address other than loopback needs a certificate and a private key (TLS). Without TLS, the token travels over the network in the clear.</translation>
    </message>
    <message>
        <source>HTTPから作られる未完了ジョブの上限</source>
        <translation>Limit on unfinished jobs created over HTTP</translation>
    </message>
    <message>
        <source>番号リスト (1行に「名前=番号,番号」)</source>
        <translation>Number lists (one &quot;name=number,number&quot; per line)</translation>
    </message>
    <message>
        <source>電話で確認されたアラートをAlertmanagerでサイレンスする</source>
        <translation>Silence alerts acknowledged by telephone in Alertmanager</translation>
    </message>
    <message>
        <source>サイレンスの長さ</source>
        <translation>Silence duration</translation>
    </message>
    <message>
        <source>分</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>Alertmanagerの設定をコピー</source>
        <translation>Copy Alertmanager Configuration</translation>
    </message>
    <message>
        <source>接続テスト</source>
        <translation>Test Connection</translation>
    </message>
    <message>
        <source>接続テストの結果</source>
        <translation>Connection test result</translation>
    </message>
    <message>
        <source>待ち受けアドレスとTLSの変更は次回の起動から有効になります。</source>
        <translation>Address and TLS changes take effect at the next start.</translation>
    </message>
    <message>
        <source>接続しています...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>接続できました (HTTP %1)。</source>
        <translation>Connected (HTTP %1).</translation>
    </message>
    <message>
        <source>接続できましたが、トークンが受け付けられませんでした。</source>
        <translation>Connected, but the token was not accepted.</translation>
    </message>
    <message>
        <source>接続できませんでした: %1</source>
        <translation>Could not connect: %1</translation>
    </message>
    <message>
        <source>待ち受けアドレスが正しくありません: %1</source>
        <translation>The listen address is not valid: %1</translation>
    </message>
    <message>
        <source>証明書ファイルの選択</source>
        <translation>Choose Certificate File</translation>
    </message>
    <message>
        <source>秘密鍵ファイルの選択</source>
        <translation>Choose Private Key File</translation>
    </message>
    <message>
        <source>通知メールを送ってよい宛先 (アドレスまたは @ドメイン、カンマ区切り)</source>
        <translation>Who notice mail may go to (addresses or @domains, comma-separated)</translation>
    </message>
    <message>
        <source>HTTPのジョブの呼出待ち時間の上限</source>
        <translation>Longest answer time-out of a job over HTTP</translation>
    </message>
    <message>
        <source>HTTPのジョブ1件の電話番号の上限</source>
        <translation>Most numbers of one job over HTTP</translation>
    </message>
    <message>
        <source>HTTPのジョブのメッセージの上限 (文字)</source>
        <translation>Longest message of a job over HTTP (characters)</translation>
    </message>
    <message>
        <source>終了したHTTPのジョブを残す日数</source>
        <translation>Days finished jobs over HTTP are kept</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>日</source>
        <translation>days</translation>
    </message>
    <message>
        <source>監視 (メトリクスとハートビート)</source>
        <translation>Monitoring (metrics and heartbeats)</translation>
    </message>
    <message>
        <source>/metrics 用のトークン (空欄: 上のトークンのみ)</source>
        <translation>Token for /metrics (empty: the token above only)</translation>
    </message>
    <message>
        <source>ハートビート監視 (1行に「名前=間隔秒,猶予秒,番号または番号リスト名」)</source>
        <translation>Heartbeat monitors (one per line: “name=interval seconds,grace seconds,numbers or a number list”)</translation>
    </message>
    <message>
        <source>回線の異常とみなす連続失敗回数</source>
        <translation>Failed calls in a row before the line counts as failing</translation>
    </message>
    <message>
        <source>WatchdogアラートのAlertmanager設定 (route: と receivers:)</source>
        <translation>Alertmanager configuration for the Watchdog alert (route: and receivers:)</translation>
    </message>
    <message>
        <source>Watchdogの設定をコピー</source>
        <translation>Copy the Watchdog configuration</translation>
    </message>
</context>
<context>
    <name>JobFile</name>
    <message>
        <source>ストリームからの読み込みエラー</source>
        <translation>Error reading from the stream</translation>
    </message>
    <message>
        <source>不正なストリーム フォーマット</source>
        <translation>Invalid stream format</translation>
    </message>
    <message>
        <source>プロパティが存在しません</source>
        <translation>The property does not exist</translation>
    </message>
    <message>
        <source>プロパティは書き込み禁止です</source>
        <translation>The property is read-only</translation>
    </message>
    <message>
        <source>不正なプロパティの値です</source>
        <translation>Invalid property value</translation>
    </message>
    <message>
        <source>ファイル %1 は開けません</source>
        <translation>Cannot open the file %1</translation>
    </message>
    <message>
        <source>ファイル %1 を作成できません</source>
        <translation>Cannot create the file %1</translation>
    </message>
    <message>
        <source>ストリームへの書き込みエラー</source>
        <translation>Error writing to the stream</translation>
    </message>
</context>
<context>
    <name>JobListModel</name>
    <message>
        <source>コメント</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>電話番号</source>
        <translation>Phone Numbers</translation>
    </message>
    <message>
        <source>開始時刻</source>
        <translation>Start Time</translation>
    </message>
    <message>
        <source>次回電話時刻</source>
        <translation>Next Call Time</translation>
    </message>
    <message>
        <source>終了時刻</source>
        <translation>End Time</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>回数</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>結果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>結果 %1</source>
        <translation>Result %1</translation>
    </message>
</context>
<context>
    <name>JobPropertyDialog</name>
    <message>
        <source>ジョブ設定</source>
        <translation>Job Properties</translation>
    </message>
    <message>
        <source>コメント</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>開始時刻</source>
        <translation>Start Time</translation>
    </message>
    <message>
        <source>終了時刻</source>
        <translation>End Time</translation>
    </message>
    <message>
        <source>時</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>回</source>
        <translation>calls</translation>
    </message>
    <message>
        <source>間隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>呼出待ち時間</source>
        <translation>Answer Time-Out</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>開始時刻 時</source>
        <translation>Start Time Hour</translation>
    </message>
    <message>
        <source>開始時刻 分</source>
        <translation>Start Time Minute</translation>
    </message>
    <message>
        <source>終了時刻 時</source>
        <translation>End Time Hour</translation>
    </message>
    <message>
        <source>終了時刻 分</source>
        <translation>End Time Minute</translation>
    </message>
    <message>
        <source>間隔 分</source>
        <translation>Interval in Minutes</translation>
    </message>
    <message>
        <source>呼出待ち時間 秒</source>
        <translation>Answer Time-Out in Seconds</translation>
    </message>
    <message>
        <source>開始時 間隔 分</source>
        <translation>Opening Interval in Minutes</translation>
    </message>
    <message>
        <source>開始時 回数 回</source>
        <translation>Number of Opening Calls</translation>
    </message>
    <message>
        <source>開始時 間隔</source>
        <translation>Opening Interval</translation>
    </message>
    <message>
        <source>開始時 回数</source>
        <translation>Number of Opening Calls</translation>
    </message>
    <message>
        <source>電話番号リスト</source>
        <translation>Phone Numbers</translation>
    </message>
    <message>
        <source>連絡相手の電話番号を一行一番号で記述してください</source>
        <translation>Enter the callees&apos; phone numbers, one number per line</translation>
    </message>
    <message>
        <source>メインメッセージ</source>
        <translation>Main Message</translation>
    </message>
    <message>
        <source>メインメッセージを記述してください。</source>
        <translation>Enter the main message.</translation>
    </message>
    <message>
        <source>カスタムメッセージ</source>
        <translation>Custom Message</translation>
    </message>
    <message>
        <source>カスタムメッセージ（$0)を記述してください。</source>
        <translation>Enter the custom message ($0).</translation>
    </message>
    <message>
        <source>拡張設定</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>開始時</source>
        <translation>Opening Calls</translation>
    </message>
    <message>
        <source>指定回数まで別間隔で実行する</source>
        <translation>Use a different interval for the first calls</translation>
    </message>
    <message>
        <source>回数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>終了時</source>
        <translation>When the Job Ends</translation>
    </message>
    <message>
        <source>停止時にメール通知をおこなう</source>
        <translation>Send a notice mail when the job stops</translation>
    </message>
    <message>
        <source>メールアドレス</source>
        <translation>Mail Address</translation>
    </message>
    <message>
        <source>追加...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上へ</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下へ</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>メッセージの追加</source>
        <translation>Add Message</translation>
    </message>
    <message>
        <source>音声ファイル...</source>
        <translation>Sound File...</translation>
    </message>
    <message>
        <source>合成音声メッセージ</source>
        <translation>Synthesized Speech Message</translation>
    </message>
    <message>
        <source>登録メッセージ1</source>
        <translation>Registered Message 1</translation>
    </message>
    <message>
        <source>登録メッセージ2</source>
        <translation>Registered Message 2</translation>
    </message>
    <message>
        <source>登録メッセージ3</source>
        <translation>Registered Message 3</translation>
    </message>
    <message>
        <source>登録メッセージ4</source>
        <translation>Registered Message 4</translation>
    </message>
    <message>
        <source>メッセージファイルの選択</source>
        <translation>Choose Message Files</translation>
    </message>
    <message>
        <source>Waveファイル (*.wav);;すべてのファイル (*.*)</source>
        <translation>Wave Files (*.wav);;All Files (*.*)</translation>
    </message>
    <message>
        <source>コメントが空欄です</source>
        <translation>The comment is blank</translation>
    </message>
    <message>
        <source>開始時刻の日付が正しくありません。2005/03/01 の形で入力してください。</source>
        <translation>The start date is not valid. Enter it in the form 2005-03-01.</translation>
    </message>
    <message>
        <source>終了時刻の日付が正しくありません。2005/03/01 の形で入力してください。</source>
        <translation>The end date is not valid. Enter it in the form 2005-03-01.</translation>
    </message>
    <message>
        <source>終了時刻が開始時刻より前です。終了時刻を開始時刻より後にしてください。</source>
        <translation>The end time is before the start time. Set an end time after the start time.</translation>
    </message>
    <message>
        <source>終了時刻（%1）を過ぎています。このまま保存すると、このジョブはコールされずに終了します。
保存しますか?</source>
        <translation>The end time (%1) has passed. If you save the job as it is, it will end without a call.
Save it?</translation>
    </message>
    <message>
        <source>コール予定</source>
        <translation>Planned Calls</translation>
    </message>
    <message>
        <source>今開始した場合の次の5回のコール時刻</source>
        <translation>The times of the next 5 calls if the job were started now</translation>
    </message>
    <message>
        <source>コールなし: 終了時刻を過ぎています</source>
        <translation>No calls: the end time has passed</translation>
    </message>
    <message>
        <source>コールなし: 終了時刻が開始時刻より前です</source>
        <translation>No calls: the end time is before the start time</translation>
    </message>
    <message>
        <source>開始時刻と終了時刻の日付を入力すると表示されます</source>
        <translation>Shown once the start and end dates are entered</translation>
    </message>
    <message>
        <source>日付が正しくありません。2005/03/01 の形で入力すると表示されます</source>
        <translation>A date is not valid. Shown once the dates are entered in the form 2005-03-01</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>開始すると: %1</source>
        <translation>If started: %1</translation>
    </message>
    <message>
        <source>電話番号の一覧に、ダイヤルできない行があります。
%1</source>
        <translation>The number list has a line that cannot be dialled.
%1</translation>
    </message>
</context>
<context>
    <name>JobRules</name>
    <message>
        <source>連絡者の操作により、キューから削除しました</source>
        <translation>Removed from the queue by the caller.</translation>
    </message>
</context>
<context>
    <name>JobSaver</name>
    <message>
        <source>ジョブのジャーナルの一部を適用できませんでした。ログを確認してください</source>
        <translation>Part of the job journal could not be applied; see the log</translation>
    </message>
</context>
<context>
    <name>JobService</name>
    <message>
        <source>状態を「停止」に変更しました</source>
        <translation>Changed the status to Stopped</translation>
    </message>
    <message>
        <source>通話中の電話を切断しました</source>
        <translation>Hung up the call in progress</translation>
    </message>
</context>
<context>
    <name>JobSpace</name>
    <message>
        <source>電話</source>
        <translation>Telephone</translation>
    </message>
    <message>
        <source>送信トレイ</source>
        <translation>Outbox</translation>
    </message>
    <message>
        <source>送信済み</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>送信キュー</source>
        <translation>Send Queue</translation>
    </message>
    <message>
        <source>これから送信されるジョブです。次回電話時刻を過ぎると送信キューに、ジョブアイテムを追加します</source>
        <translation>Jobs still to be sent. Once a job&apos;s next call time has passed, a job item is added to the Send Queue.</translation>
    </message>
    <message>
        <source>送信済みのジョブアイテムです</source>
        <translation>Job items that have been sent.</translation>
    </message>
    <message>
        <source>指定時刻になったため実際にコールをしているジョブアイテムです</source>
        <translation>Job items whose time has come and which are being called now.</translation>
    </message>
    <message>
        <source>キューの中に関連するジョブアイテムが存在するため削除できません。</source>
        <translation>The job cannot be deleted because one of its job items is in the queue.</translation>
    </message>
    <message>
        <source>送信キューにジョブアイテムが残っているため、ジョブファイルを開けません。<byte value="xd"/>
送信キューが空になってから開いてください。</source>
        <translation>The job file cannot be opened while job items remain in the Send Queue.<byte value="xd"/>
Open it once the Send Queue is empty.</translation>
    </message>
    <message>
        <source>ジョブファイルを開く</source>
        <translation>Open Job File</translation>
    </message>
    <message>
        <source>ジョブの保存</source>
        <translation>Save Jobs</translation>
    </message>
    <message>
        <source>ジョブファイル(*.job);;すべてのファイル(*.*)</source>
        <translation>Job Files (*.job);;All Files (*.*)</translation>
    </message>
    <message>
        <source>ログの保存</source>
        <translation>Save Log</translation>
    </message>
    <message>
        <source>ログ(*.log);;すべてのファイル(*.*)</source>
        <translation>Logs (*.log);;All Files (*.*)</translation>
    </message>
    <message>
        <source>ファイル %1 を作成できません</source>
        <translation>Cannot create file %1</translation>
    </message>
    <message>
        <source>ストリームへの書き込みエラー</source>
        <translation>Stream write error</translation>
    </message>
    <message>
        <source>フォルダ</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>ジョブ一覧</source>
        <translation>Job List</translation>
    </message>
    <message>
        <source>ログ</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>ツールバー</source>
        <translation>Tool Bar</translation>
    </message>
    <message>
        <source>ステータスバー</source>
        <translation>Status Bar</translation>
    </message>
    <message>
        <source>メインメニュー</source>
        <translation>Main Menu</translation>
    </message>
    <message>
        <source>その他のメニュー</source>
        <translation>More Menus</translation>
    </message>
    <message>
        <source>フォルダとジョブ一覧の境界</source>
        <translation>Border between Folders and Job List</translation>
    </message>
    <message>
        <source>ジョブ一覧とログの境界</source>
        <translation>Border between Job List and Log</translation>
    </message>
    <message>
        <source>開く...</source>
        <translation>Open...</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Opens a file</translation>
    </message>
    <message>
        <source>保存...</source>
        <translation>Save...</translation>
    </message>
    <message>
        <source>ファイルを保存します</source>
        <translation>Saves the jobs to a file</translation>
    </message>
    <message>
        <source>ログの保存...</source>
        <translation>Save Log...</translation>
    </message>
    <message>
        <source>ログを保存します</source>
        <translation>Saves the log</translation>
    </message>
    <message>
        <source>アプリケーションの終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>アプリケーションを終了します</source>
        <translation>Quits the application</translation>
    </message>
    <message>
        <source>追加...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>ジョブを追加します</source>
        <translation>Adds a job</translation>
    </message>
    <message>
        <source>編集...</source>
        <translation>Edit...</translation>
    </message>
    <message>
        <source>ジョブを編集します</source>
        <translation>Edits the job</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>ジョブを削除します</source>
        <translation>Deletes the job</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>ジョブを開始します</source>
        <translation>Starts the job</translation>
    </message>
    <message>
        <source>一時停止</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>ジョブを一時停止します</source>
        <translation>Pauses the job</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>ジョブを停止します</source>
        <translation>Stops the job</translation>
    </message>
    <message>
        <source>コピー</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>ジョブをコピーします</source>
        <translation>Copies the job</translation>
    </message>
    <message>
        <source>貼り付け</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>コピーしたジョブを貼りつけます</source>
        <translation>Pastes the copied job</translation>
    </message>
    <message>
        <source>すべて選択</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>すべてを選択します</source>
        <translation>Selects everything</translation>
    </message>
    <message>
        <source>キューから削除</source>
        <translation>Remove from Queue</translation>
    </message>
    <message>
        <source>キューから削除します</source>
        <translation>Removes the job item from the queue</translation>
    </message>
    <message>
        <source>電話を切断</source>
        <translation>Hang Up</translation>
    </message>
    <message>
        <source>電話を切断します</source>
        <translation>Hangs up the call</translation>
    </message>
    <message>
        <source>環境設定...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>全般の設定をおこないます</source>
        <translation>Changes the general settings</translation>
    </message>
    <message>
        <source>バージョン情報...</source>
        <translation>About Quorlin...</translation>
    </message>
    <message>
        <source>バージョン情報を表示します</source>
        <translation>Shows the version information</translation>
    </message>
    <message>
        <source>表示...</source>
        <translation>Show...</translation>
    </message>
    <message>
        <source>フォームを閉じる</source>
        <translation>Close Window</translation>
    </message>
    <message>
        <source>フォームを非表示にします。終了はしません</source>
        <translation>Hides the window; the program keeps running</translation>
    </message>
    <message>
        <source>ツールバーを表示します</source>
        <translation>Shows the tool bar</translation>
    </message>
    <message>
        <source>ステータスバーを表示します</source>
        <translation>Shows the status bar</translation>
    </message>
    <message>
        <source>最新の情報に更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>送信トレイへ移動</source>
        <translation>Move to Outbox</translation>
    </message>
    <message>
        <source>ジョブを送信トレイに戻します</source>
        <translation>Moves the job back to the Outbox</translation>
    </message>
    <message>
        <source>送信済みへ移動</source>
        <translation>Move to Sent</translation>
    </message>
    <message>
        <source>ジョブを終了して送信済みに移します</source>
        <translation>Ends the job and moves it to Sent</translation>
    </message>
    <message>
        <source>送信キューへ追加</source>
        <translation>Add to Send Queue</translation>
    </message>
    <message>
        <source>ジョブを今すぐ送信キューに追加します</source>
        <translation>Adds the job to the Send Queue now</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>ジョブ(&amp;J)</source>
        <translation>&amp;Job</translation>
    </message>
    <message>
        <source>操作(&amp;O)</source>
        <translation>&amp;Operations</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>ツール(&amp;T)</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ジョブを保存できませんでした。<byte value="xd"/>
%1</source>
        <translation>The job could not be saved.<byte value="xd"/>
%1</translation>
    </message>
</context>
<context>
    <name>JobStatus</name>
    <message>
        <source>開始</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>一時停止</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stopped</translation>
    </message>
</context>
<context>
    <name>JobSummary</name>
    <message>
        <source>ID: %1 コメント: %2</source>
        <translation>ID: %1 Comment: %2</translation>
    </message>
    <message>
        <source>電話番号: %1</source>
        <translation>Numbers: %1</translation>
    </message>
    <message>
        <source>状態: %1</source>
        <translation>Status: %1</translation>
    </message>
    <message>
        <source>期間: %1 ～ %2</source>
        <translation>Period: %1 to %2</translation>
    </message>
    <message>
        <source>コール回数: %1回 次回時刻: %2</source>
        <translation>Calls: %1 Next call: %2</translation>
    </message>
    <message>
        <source>コール間隔: %1分 タイムアウト: %2秒</source>
        <translation>Call interval: %1 min Time-out: %2 s</translation>
    </message>
    <message>
        <source>初回間隔:   %1分 初回コール回数: %2回</source>
        <translation>First interval:   %1 min First calls: %2</translation>
    </message>
    <message>
        <source>【 メッセージ】</source>
        <translation>[ Message ]</translation>
    </message>
</context>
<context>
    <name>LineRegistration</name>
    <message>
        <source>回線を登録しています</source>
        <translation>registering the line with its registrar</translation>
    </message>
    <message>
        <source>回線を登録し直しています (%1)</source>
        <translation>registering the line again (%1)</translation>
    </message>
    <message>
        <source>回線が登録されました</source>
        <translation>the line is registered</translation>
    </message>
    <message>
        <source>回線の登録が拒否されました: %1</source>
        <translation>the registrar refused the line: %1</translation>
    </message>
    <message>
        <source>回線の登録先に接続できません: %1</source>
        <translation>the line&apos;s registrar cannot be reached: %1</translation>
    </message>
</context>
<context>
    <name>LineSelector</name>
    <message>
        <source>通話中のため、回線デバイスを今は変更できません</source>
        <translation>A call is up: the line device cannot be changed now</translation>
    </message>
    <message>
        <source>回線デバイスが選ばれていません (使用可能: %1)</source>
        <translation>No line device is chosen (available: %1)</translation>
    </message>
    <message>
        <source>回線デバイス&apos;%1&apos;はありません (使用可能: %2)</source>
        <translation>No line device named &apos;%1&apos; (available: %2)</translation>
    </message>
    <message>
        <source>回線デバイスが選択されていません</source>
        <translation>No line device is selected</translation>
    </message>
</context>
<context>
    <name>LineWatch</name>
    <message>
        <source>回線に異常があります: %1</source>
        <translation>The line is in trouble: %1</translation>
    </message>
    <message>
        <source>回線が復旧しました (%1)</source>
        <translation>The line has recovered (%1)</translation>
    </message>
</context>
<context>
    <name>ListError</name>
    <message>
        <source>リストのインデックスが範囲を超えています (%1)</source>
        <translation>List index out of bounds (%1)</translation>
    </message>
</context>
<context>
    <name>MailMessage</name>
    <message>
        <source>メールアドレス「%1」を読み取れません: %2</source>
        <translation>Cannot read the mail address &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>改行または制御文字を含んでいます</source>
        <translation>it contains a line break or a control character</translation>
    </message>
    <message>
        <source>引用符が閉じていません</source>
        <translation>a quotation mark is not closed</translation>
    </message>
    <message>
        <source>「&lt;」に対応する「&gt;」がありません</source>
        <translation>&quot;&lt;&quot; has no matching &quot;&gt;&quot;</translation>
    </message>
    <message>
        <source>「&gt;」の後に余分な文字があります</source>
        <translation>there are extra characters after &quot;&gt;&quot;</translation>
    </message>
    <message>
        <source>表示名に「&gt;」または「&quot;」が余分にあります</source>
        <translation>the display name has an extra &quot;&gt;&quot; or quotation mark</translation>
    </message>
    <message>
        <source>アドレスが空です</source>
        <translation>the address is empty</translation>
    </message>
    <message>
        <source>「@」がないか、複数あります</source>
        <translation>&quot;@&quot; is missing or appears more than once</translation>
    </message>
    <message>
        <source>「@」の前が空です</source>
        <translation>nothing comes before &quot;@&quot;</translation>
    </message>
    <message>
        <source>「@」の後のドメインが正しくありません</source>
        <translation>the domain after &quot;@&quot; is not valid</translation>
    </message>
    <message>
        <source>ASCII 以外の文字を含むアドレスには送信できません</source>
        <translation>mail cannot be sent to an address with non-ASCII characters</translation>
    </message>
    <message>
        <source>アドレスに使えない文字「%1」があります</source>
        <translation>the address has the character &quot;%1&quot;, which an address cannot hold</translation>
    </message>
    <message>
        <source>アドレスが長すぎます (%1 文字、最大 %2 文字)</source>
        <translation>the address is too long (%1 characters, at most %2)</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>すでに起動中です。タスクトレイを確認してください</source>
        <translation>Quorlin is already running. Look for its icon in the system tray.</translation>
    </message>
    <message>
        <source>すでに起動中です (PID %1)。タスクトレイを確認してください</source>
        <translation>Quorlin is already running (PID %1). Look for its icon in the system tray.</translation>
    </message>
    <message>
        <source>すでに起動中です (PID %1)。そのウィンドウを確認してください</source>
        <translation>Quorlin is already running (PID %1). Look for its window.</translation>
    </message>
    <message>
        <source>すでにウィンドウなしで起動中です (PID %1)</source>
        <translation>Quorlin is already running without a window (PID %1).</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
</context>
<context>
    <name>NoticeMailer</name>
    <message>
        <source>通知メールを送信できませんでした: %1</source>
        <translation>Could not send the notice mail: %1</translation>
    </message>
    <message>
        <source>差出人のメールアドレスは一つだけ設定してください</source>
        <translation>Set exactly one sender mail address</translation>
    </message>
    <message>
        <source>宛先のメールアドレスがありません</source>
        <translation>There is no recipient mail address</translation>
    </message>
    <message>
        <source>SMTP 認証のユーザー名が設定されていません</source>
        <translation>No user name is set for SMTP authentication</translation>
    </message>
    <message>
        <source>SMTP サーバー名「%1」が正しくありません</source>
        <translation>The SMTP server name &quot;%1&quot; is not valid</translation>
    </message>
    <message>
        <source>SMTP ポート番号 %1 が正しくありません</source>
        <translation>The SMTP port number %1 is not valid</translation>
    </message>
    <message>
        <source>サーバーが暗号化 (STARTTLS) に対応していないため、認証のパスワードを送りませんでした</source>
        <translation>The password was not sent because the server does not support encryption (STARTTLS)</translation>
    </message>
    <message>
        <source>%1 (サーバーの応答: %2)</source>
        <translation>%1 (the server replied: %2)</translation>
    </message>
    <message>
        <source>差出人: </source>
        <translation>Sender: </translation>
    </message>
    <message>
        <source>宛先: </source>
        <translation>Recipient: </translation>
    </message>
    <message>
        <source>プログラムの終了により中断しました</source>
        <translation>Interrupted because the program is ending</translation>
    </message>
</context>
<context>
    <name>OkCancel</name>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>QuorlinMain</name>
    <message>
        <source>送信キューに処理中のジョブアイテムが残っています。<byte value="xd"/>
終了していいですか？</source>
        <translation>Job items are still being processed in the Send Queue.<byte value="xd"/>
Do you want to quit anyway?</translation>
    </message>
</context>
<context>
    <name>Scheduler</name>
    <message>
        <source>送信キューに追加しました</source>
        <translation>Added to the Send Queue</translation>
    </message>
    <message>
        <source>ジョブが残っている為、キューに追加できませんでした。</source>
        <translation>Could not add the job to the queue because it is still queued.</translation>
    </message>
    <message>
        <source>終了時刻を超過した為、送信済みアイテムに移動しました</source>
        <translation>Moved to Sent because the end time has passed</translation>
    </message>
    <message>
        <source>コールを開始します</source>
        <translation>Starting the call</translation>
    </message>
    <message>
        <source>コールが終了しました</source>
        <translation>The call has ended</translation>
    </message>
    <message>
        <source>プログラムの終了により、通話を切断しました</source>
        <translation>Hung up because the program is ending</translation>
    </message>
    <message>
        <source>プログラムの終了により、コールしませんでした</source>
        <translation>Not called because the program is ending</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>環境設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>共通</source>
        <translation>General</translation>
    </message>
    <message>
        <source>モデム/スピーチ</source>
        <translation>Line/Speech</translation>
    </message>
    <message>
        <source>メッセージ</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>システムメッセージ</source>
        <translation>System Messages</translation>
    </message>
    <message>
        <source>メール</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>初期パラメータ</source>
        <translation>Defaults for New Jobs</translation>
    </message>
    <message>
        <source>間隔</source>
        <translation>Call interval</translation>
    </message>
    <message>
        <source>呼出待ち時間</source>
        <translation>Answer time-out</translation>
    </message>
    <message>
        <source>継続時間</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>分</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>時間</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>言語</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>システムの言語に従う</source>
        <translation>Use the System Language</translation>
    </message>
    <message>
        <source>次回の起動から有効になります。</source>
        <translation>Takes effect the next time the program starts.</translation>
    </message>
    <message>
        <source>モデム</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>回線デバイスの選択</source>
        <translation>Choose Line Device</translation>
    </message>
    <message>
        <source>詳細...</source>
        <translation>Details...</translation>
    </message>
    <message>
        <source>テキスト読み上げ</source>
        <translation>Text to Speech</translation>
    </message>
    <message>
        <source>合成音声を使用する</source>
        <translation>Use synthesized speech</translation>
    </message>
    <message>
        <source>スピーチエンジン</source>
        <translation>Speech engine</translation>
    </message>
    <message>
        <source>登録メッセージ%1($%1)</source>
        <translation>Registered message %1 ($%1)</translation>
    </message>
    <message>
        <source>音声合成エンジンを使用できないため、音声は選べません。</source>
        <translation>No voice can be chosen: the speech engine cannot be used.</translation>
    </message>
    <message>
        <source>電話向けの音声がインストールされていないため、音声は選べません。</source>
        <translation>No voice can be chosen: no voice made for the telephone is installed.</translation>
    </message>
    <message>
        <source>開始前繰り返しメッセージ</source>
        <translation>Ready Message (Repeated)</translation>
    </message>
    <message>
        <source>メインメッセージ</source>
        <translation>Main Message</translation>
    </message>
    <message>
        <source>停止メッセージ</source>
        <translation>Stopped Message</translation>
    </message>
    <message>
        <source>追加...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>追加するメッセージの種類</source>
        <translation>Kind of Message to Add</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上へ</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下へ</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>連絡者キャンセル</source>
        <translation>Canceled by caller</translation>
    </message>
    <message>
        <source>呼出時間切れ</source>
        <translation>Answer timed out</translation>
    </message>
    <message>
        <source>メッセージ終了</source>
        <translation>End of message</translation>
    </message>
    <message>
        <source>メールサーバ</source>
        <translation>Mail Server</translation>
    </message>
    <message>
        <source>SMTPサーバ</source>
        <translation>SMTP server</translation>
    </message>
    <message>
        <source>ホスト名、IPv4 または IPv6 アドレス</source>
        <translation>Host name, IPv4 or IPv6 address</translation>
    </message>
    <message>
        <source>ポート番号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>SMTP認証をおこなう</source>
        <translation>Use SMTP authentication</translation>
    </message>
    <message>
        <source>ユーザ名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>パスワード</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>メールヘッダ</source>
        <translation>Mail Header</translation>
    </message>
    <message>
        <source>差出人:</source>
        <translation>From:</translation>
    </message>
    <message>
        <source>件名:</source>
        <translation>Subject:</translation>
    </message>
    <message>
        <source>音声ファイル...</source>
        <translation>Sound File...</translation>
    </message>
    <message>
        <source>カスタムメッセージ</source>
        <translation>Custom Message</translation>
    </message>
    <message>
        <source>登録メッセージ%1</source>
        <translation>Registered Message %1</translation>
    </message>
    <message>
        <source>メッセージファイルの選択</source>
        <translation>Choose Message Files</translation>
    </message>
    <message>
        <source>Waveファイル (*.wav);;すべてのファイル (*)</source>
        <translation>Wave Files (*.wav);;All Files (*)</translation>
    </message>
    <message>
        <source>模擬回線</source>
        <translation>Simulated Line</translation>
    </message>
    <message>
        <source>模擬回線は、電話回線を使わずに呼び出しの流れを試すための回線です。
電話番号に相手の動きを書きます。例:

sim:answer=1.5;keys=1@3,9@8,#@8.5
&#x3000;1.5 秒後に応答し、3 秒後に 1、8 秒後に 9 と # を押して停止します。
sim:busy=1;answer=1
&#x3000;1 回目は話し中、2 回目で応答します。
sim:noanswer&#x3000;呼び出し続けて応答しません。
sim:refuse&#x3000;着信を拒否します。
sim:answer=1;hangup=10&#x3000;応答して 10 秒後に切ります。

sim: で始まらない番号は、1 秒後に応答して何も押さない相手になります。</source>
        <translation>The simulated line tries out the course of a call without a telephone line.
The telephone number says what the callee does. Examples:

sim:answer=1.5;keys=1@3,9@8,#@8.5
  answers after 1.5 seconds, presses 1 after 3 seconds, then 9 and # after 8 seconds to stop.
sim:busy=1;answer=1
  busy the first time, answers the second time.
sim:noanswer  keeps ringing and never answers.
sim:refuse  rejects the call.
sim:answer=1;hangup=10  answers and hangs up 10 seconds later.

A number that does not start with sim: is a callee who answers after 1 second and presses no key.</translation>
    </message>
    <message>
        <source>回線デバイスが選ばれていません。「...」で選んでください。</source>
        <translation>No line device is chosen. Choose one with &quot;...&quot;.</translation>
    </message>
    <message>
        <source>回線デバイス「%1」はありません。「...」で選び直してください。</source>
        <translation>There is no line device &quot;%1&quot;. Choose another one with &quot;...&quot;.</translation>
    </message>
    <message>
        <source>1回の通話の最大の長さ</source>
        <translation>Longest a call may last</translation>
    </message>
    <message>
        <source>回線の異常を知らせる宛先:</source>
        <translation>Line trouble notices to:</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>設定ファイル &quot;%1&quot; を読み込めませんでした (%2)。既定の設定で続けます。</source>
        <translation>Could not read the settings file &quot;%1&quot; (%2). Continuing with the default settings.</translation>
    </message>
    <message>
        <source>設定ファイル &quot;%1&quot; を書き込めませんでした (%2)。今回の設定の変更は保存されません。</source>
        <translation>Could not write the settings file &quot;%1&quot; (%2). The changes to the settings will not be saved.</translation>
    </message>
</context>
<context>
    <name>SimLine</name>
    <message>
        <source>回線メッセージ %1 (%2, %3)</source>
        <translation>Line message %1 (%2, %3)</translation>
    </message>
    <message>
        <source>通話状態: %1</source>
        <translation>Call state: %1</translation>
    </message>
    <message>
        <source>通話状態: %1 (連絡相手が電話を切りました)</source>
        <translation>Call state: %1 (the callee hung up)</translation>
    </message>
    <message>
        <source>通話状態: %1 (拒否されました)</source>
        <translation>Call state: %1 (refused)</translation>
    </message>
    <message>
        <source>通話状態: %1 (話し中)</source>
        <translation>Call state: %1 (busy)</translation>
    </message>
    <message>
        <source>通話状態: %1 (応答なし)</source>
        <translation>Call state: %1 (no answer)</translation>
    </message>
    <message>
        <source>通話状態: %1 (番号が正しくありません: %2)</source>
        <translation>Call state: %1 (invalid number: %2)</translation>
    </message>
    <message>
        <source>模擬回線ではまだ通話中です</source>
        <translation>A call is still up on the simulated line</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生する通話がありません</source>
        <translation>No call to play &apos;%1&apos; into</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生できません: %2</source>
        <translation>Cannot play &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生できません: サンプリングレートがありません</source>
        <translation>Cannot play &apos;%1&apos;: no sample rate</translation>
    </message>
</context>
<context>
    <name>SimSpeech</name>
    <message>
        <source>No speech synthesis engines are installed</source>
        <translation>No speech synthesis engines are installed</translation>
    </message>
    <message>
        <source>Invalid speech engine</source>
        <translation>Invalid speech engine</translation>
    </message>
</context>
<context>
    <name>SipAccountDialog</name>
    <message>
        <source>SIPアカウント</source>
        <translation>SIP Account</translation>
    </message>
    <message>
        <source>サーバ</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>ユーザ名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>パスワード</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>表示名</source>
        <translation>Display name</translation>
    </message>
    <message>
        <source>ローカルポート</source>
        <translation>Local port</translation>
    </message>
    <message>
        <source>トランスポート</source>
        <translation>Transport</translation>
    </message>
    <message>
        <source>キー送信方式</source>
        <translation>DTMF method</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>ホスト名または host:port</source>
        <translation>Host name or host:port</translation>
    </message>
    <message>
        <source>接続テスト</source>
        <translation>Test Connection</translation>
    </message>
    <message>
        <source>接続テスト中...</source>
        <translation>Testing the connection...</translation>
    </message>
    <message>
        <source>接続テストは使用できません</source>
        <translation>The connection test is not available</translation>
    </message>
    <message>
        <source>接続テストの結果</source>
        <translation>Connection test result</translation>
    </message>
    <message>
        <source>アカウントの変更は、プログラムを次に起動したときから通話に使われます。</source>
        <translation>Calls use a changed account from the next time the program starts.</translation>
    </message>
    <message>
        <source>登録の有効期間</source>
        <translation>Registration expiry</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>ローカルアドレス</source>
        <translation>Local address</translation>
    </message>
    <message>
        <source>空欄: すべてのアドレス</source>
        <translation>Empty: all addresses</translation>
    </message>
    <message>
        <source>CA 証明書ファイル (TLS)</source>
        <translation>CA certificate file (TLS)</translation>
    </message>
    <message>
        <source>PEM ファイル。空欄: システムの証明書のみ</source>
        <translation>PEM file. Empty: the system&apos;s certificates only</translation>
    </message>
</context>
<context>
    <name>SipCore</name>
    <message>
        <source>SIP の通信をポート %1/%2 で開始できませんでした</source>
        <translation>the SIP stack could not open port %1/%2</translation>
    </message>
    <message>
        <source>SIP 回線がポート %1/%2 で待ち受けできません: %3</source>
        <translation>the SIP line cannot listen on port %1/%2: %3</translation>
    </message>
    <message>
        <source>ソケットが開かれませんでした</source>
        <translation>no socket was opened</translation>
    </message>
</context>
<context>
    <name>SipLine</name>
    <message>
        <source>SIP アカウント &apos;%1@%2&apos; は正しいアドレスではありません</source>
        <translation>The SIP account &apos;%1@%2&apos; is not a valid address</translation>
    </message>
    <message>
        <source>SIP 回線で通話中です</source>
        <translation>A call is up on the SIP line</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生できません: 通話がつながっていません</source>
        <translation>&apos;%1&apos; cannot be played: no call is up</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生できません: 通話に音声プレーヤーがありません</source>
        <translation>&apos;%1&apos; cannot be played: the call has no audio player</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生できません: プレーヤーがファイルを開けません</source>
        <translation>&apos;%1&apos; cannot be played: the player cannot open it</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を再生できません: プレーヤーが開始しません</source>
        <translation>&apos;%1&apos; cannot be played: the player does not start</translation>
    </message>
    <message>
        <source>回線メッセージ %1 (%2, %3)</source>
        <translation>Line message %1 (%2, %3)</translation>
    </message>
    <message>
        <source>%1 (連絡相手から %2 秒間音声が届きませんでした)</source>
        <translation>%1 (no audio arrived from the callee for %2 s)</translation>
    </message>
    <message>
        <source>%1 (連絡相手から音声が届きませんでした)</source>
        <translation>%1 (no audio arrived from the callee)</translation>
    </message>
    <message>
        <source>空の番号にはダイヤルできません</source>
        <translation>an empty number cannot be dialled</translation>
    </message>
    <message>
        <source>&apos;%1&apos;は正しい SIP アドレスではありません</source>
        <translation>&apos;%1&apos; is not a valid SIP address</translation>
    </message>
    <message>
        <source>&apos;%1&apos;は SIP アドレスではなく、経由してダイヤルする SIP アカウントも設定されていません</source>
        <translation>&apos;%1&apos; is no SIP address, and no SIP account is set up to dial it through</translation>
    </message>
    <message>
        <source>%1 の PBX に接続できません</source>
        <translation>the PBX at %1 cannot be reached</translation>
    </message>
    <message>
        <source>PBX がこのプログラムのアカウントを拒否しました: %1</source>
        <translation>the PBX refused this program&apos;s account: %1</translation>
    </message>
    <message>
        <source>PBX の証明書が受け入れられませんでした: %1</source>
        <translation>the PBX&apos;s certificate was not accepted: %1</translation>
    </message>
</context>
<context>
    <name>SipProbe</name>
    <message>
        <source>登録できました: サーバが %1 を登録しました</source>
        <translation>Registered: the server registered %1</translation>
    </message>
    <message>
        <source>ユーザ名またはパスワードが違います (SIP %1 %2)</source>
        <translation>The user name or password is wrong (SIP %1 %2)</translation>
    </message>
    <message>
        <source>サーバから %1 秒以内に応答がありませんでした</source>
        <translation>The server did not answer within %1 s</translation>
    </message>
    <message>
        <source>サーバが登録を拒否しました (SIP %1 %2)</source>
        <translation>The server refused the registration (SIP %1 %2)</translation>
    </message>
    <message>
        <source>サーバとユーザ名を入力してください</source>
        <translation>Enter the server and the user name</translation>
    </message>
    <message>
        <source>SIP の通信を開始できません: %1</source>
        <translation>Cannot start SIP communication: %1</translation>
    </message>
</context>
<context>
    <name>SipTls</name>
    <message>
        <source>信頼された認証局の署名がありません</source>
        <translation>no trusted certificate authority signed it</translation>
    </message>
    <message>
        <source>%1 のための証明書ではありません</source>
        <translation>it was not issued for %1</translation>
    </message>
    <message>
        <source>有効期限が切れています</source>
        <translation>it has expired</translation>
    </message>
    <message>
        <source>まだ有効ではありません</source>
        <translation>it is not valid yet</translation>
    </message>
    <message>
        <source>失効しています</source>
        <translation>it has been revoked</translation>
    </message>
    <message>
        <source>証明書が送られませんでした</source>
        <translation>the PBX sent no certificate</translation>
    </message>
    <message>
        <source>検証できません (0x%1)</source>
        <translation>it cannot be verified (0x%1)</translation>
    </message>
</context>
<context>
    <name>VersionDialog</name>
    <message>
        <source>バージョン情報</source>
        <translation>About Quorlin</translation>
    </message>
    <message>
        <source>開発元</source>
        <translation>Developer</translation>
    </message>
    <message>
        <source>製品名</source>
        <translation>Product Name</translation>
    </message>
    <message>
        <source>バージョン</source>
        <translation>Version</translation>
    </message>
</context>
<context>
    <name>WaveConversion</name>
    <message>
        <source>&apos;%1&apos;を再生できません: %2</source>
        <translation>&apos;%1&apos; cannot be played: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos;を書き込めません: %2</source>
        <translation>&apos;%1&apos; cannot be written: %2</translation>
    </message>
    <message>
        <source>ファイルがありません</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>WAV ファイルではありません</source>
        <translation>not a WAV file</translation>
    </message>
    <message>
        <source>%1 チャンネルです (モノラルかステレオのみ)</source>
        <translation>%1 channels (mono or stereo expected)</translation>
    </message>
    <message>
        <source>サンプリングレートが %1 Hz です (8000～48000 Hz のみ)</source>
        <translation>sample rate %1 Hz (8000 to 48000 expected)</translation>
    </message>
    <message>
        <source>サンプリングレートを変換できませんでした (%1)</source>
        <translation>resampling failed (%1)</translation>
    </message>
</context>
</TS>
