<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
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
        <name>HttpReceiverPage</name>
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
            <translation>Number lists (one "name=number,number" per line)</translation>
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
    </context>
    <context>
        <name>OkCancel</name>
        <message>
            <source>キャンセル</source>
            <translation>Cancel</translation>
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
　1.5 秒後に応答し、3 秒後に 1、8 秒後に 9 と # を押して停止します。
sim:busy=1;answer=1
　1 回目は話し中、2 回目で応答します。
sim:noanswer　呼び出し続けて応答しません。
sim:refuse　着信を拒否します。
sim:answer=1;hangup=10　応答して 10 秒後に切ります。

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
            <translation>No line device is chosen. Choose one with "...".</translation>
        </message>
        <message>
            <source>回線デバイス「%1」はありません。「...」で選び直してください。</source>
            <translation>There is no line device "%1". Choose another one with "...".</translation>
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
    </context>
</TS>
