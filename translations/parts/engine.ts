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
        <source>アラートのサイレンスを作成しました (ID %1、%2分間)</source>
        <translation>Created a silence for the alert (ID %1, %2 minutes)</translation>
    </message>
    <message>
        <source>アラートのサイレンスを作成できませんでした: %1</source>
        <translation>Could not create a silence for the alert: %1</translation>
    </message>
    <message>
        <source>アラートの送信元に使えるアドレスがありません ('%1')</source>
        <translation>the alert's source has no usable address ('%1')</translation>
    </message>
    <message>
        <source>アラートのグループに照合するラベルがありません</source>
        <translation>the alert group has no labels to match</translation>
    </message>
    <message>
        <source>連絡相手'%1'が電話で確認しました</source>
        <translation>Callee '%1' acknowledged by phone</translation>
    </message>
</context>
<context>
    <name>CallEngine</name>
    <message>
        <source>連絡相手'%1'が繰り返しを停止しました</source>
        <translation>Callee '%1' stopped the repetition</translation>
    </message>
    <message>
        <source>連絡者がキャンセルしました</source>
        <translation>The caller canceled the call</translation>
    </message>
    <message>
        <source>'%1'と連絡がとれませんでした</source>
        <translation>Could not reach '%1'</translation>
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
        <source>Press '*'が押されました</source>
        <translation>'*' was pressed</translation>
    </message>
    <message>
        <source>'#'が押されました</source>
        <translation>'#' was pressed</translation>
    </message>
    <message>
        <source>'%1'が押されました</source>
        <translation>'%1' was pressed</translation>
    </message>
    <message>
        <source>最初の状態メッセージ</source>
        <translation>First Status Message</translation>
    </message>
    <message>
        <source>最後の状態メッセージ</source>
        <translation>Last Status Message</translation>
    </message>
    <message>
        <source>SAPI エンジンは電話向けに最適化されていません</source>
        <translation>SAPI Engine is not phone optimized</translation>
    </message>
    <message>
        <source>制限時間内に、受話が確認できませんでした。</source>
        <translation>The call was not answered within the time limit.</translation>
    </message>
    <message>
        <source>TAPI が失敗しました</source>
        <translation>TAPI failed</translation>
    </message>
    <message>
        <source>TAPI ポートを開きました</source>
        <translation>TAPI port open</translation>
    </message>
    <message>
        <source>TAPI ポートを閉じました</source>
        <translation>TAPI port close</translation>
    </message>
    <message>
        <source>%1 連絡相手'%2'が繰り返しを停止しました</source>
        <translation>%1 Callee '%2' stopped the repetition</translation>
    </message>
    <message>
        <source>連絡者ユーザがキャンセルしました</source>
        <translation>The caller canceled the call</translation>
    </message>
    <message>
        <source>'%1'を再生しています</source>
        <translation>Playing '%1'</translation>
    </message>
    <message>
        <source>音声ファイル'%1'が見つかりません</source>
        <translation>The audio file '%1' was not found</translation>
    </message>
</context>
<context>
    <name>EspeakSpeech</name>
    <message>
        <source>音声合成エンジンがインストールされていません</source>
        <translation>No speech synthesis engines are installed</translation>
    </message>
    <message>
        <source>不正な音声合成エンジンです</source>
        <translation>Invalid speech engine</translation>
    </message>
    <message>
        <source>音声のフォルダ %1 を作成できません</source>
        <translation>Cannot create the folder %1 for speech audio</translation>
    </message>
    <message>
        <source>%1 に音声ファイルを作成できません: %2</source>
        <translation>Cannot create a speech audio file in %1: %2</translation>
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
    <name>HttpApi</name>
    <message>
        <source>アラートが解決されました</source>
        <translation>The alert was resolved</translation>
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
        <source>回線デバイス'%1'はありません (使用可能: %2)</source>
        <translation>No line device named '%1' (available: %2)</translation>
    </message>
    <message>
        <source>回線デバイスが選択されていません</source>
        <translation>No line device is selected</translation>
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
        <translation>Cannot read the mail address "%1": %2</translation>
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
        <translation>"&lt;" has no matching "&gt;"</translation>
    </message>
    <message>
        <source>「&gt;」の後に余分な文字があります</source>
        <translation>there are extra characters after "&gt;"</translation>
    </message>
    <message>
        <source>表示名に「&gt;」または「"」が余分にあります</source>
        <translation>the display name has an extra "&gt;" or quotation mark</translation>
    </message>
    <message>
        <source>アドレスが空です</source>
        <translation>the address is empty</translation>
    </message>
    <message>
        <source>「@」がないか、複数あります</source>
        <translation>"@" is missing or appears more than once</translation>
    </message>
    <message>
        <source>「@」の前が空です</source>
        <translation>nothing comes before "@"</translation>
    </message>
    <message>
        <source>「@」の後のドメインが正しくありません</source>
        <translation>the domain after "@" is not valid</translation>
    </message>
    <message>
        <source>ASCII 以外の文字を含むアドレスには送信できません</source>
        <translation>mail cannot be sent to an address with non-ASCII characters</translation>
    </message>
    <message>
        <source>アドレスに使えない文字「%1」があります</source>
        <translation>the address has the character "%1", which an address cannot hold</translation>
    </message>
    <message>
        <source>アドレスが長すぎます (%1 文字、最大 %2 文字)</source>
        <translation>the address is too long (%1 characters, at most %2)</translation>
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
        <translation>The SMTP server name "%1" is not valid</translation>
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
    <name>SettingsFile</name>
    <message>
        <source>設定ファイル "%1" を読み込めませんでした (%2)。既定の設定で続けます。</source>
        <translation>Could not read the settings file "%1" (%2). Continuing with the default settings.</translation>
    </message>
    <message>
        <source>設定ファイル "%1" を書き込めませんでした (%2)。今回の設定の変更は保存されません。</source>
        <translation>Could not write the settings file "%1" (%2). The changes to the settings will not be saved.</translation>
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
        <source>'%1'を再生する通話がありません</source>
        <translation>No call to play '%1' into</translation>
    </message>
    <message>
        <source>'%1'を再生できません: %2</source>
        <translation>Cannot play '%1': %2</translation>
    </message>
    <message>
        <source>'%1'を再生できません: サンプリングレートがありません</source>
        <translation>Cannot play '%1': no sample rate</translation>
    </message>
</context>
<context>
    <name>SimSpeech</name>
    <message>
        <source>音声合成エンジンがインストールされていません</source>
        <translation>No speech synthesis engines are installed</translation>
    </message>
    <message>
        <source>不正な音声合成エンジンです</source>
        <translation>Invalid speech engine</translation>
    </message>
</context>
<context>
    <name>SipLine</name>
    <message>
        <source>SIP アカウント '%1@%2' は正しいアドレスではありません</source>
        <translation>The SIP account '%1@%2' is not a valid address</translation>
    </message>
    <message>
        <source>SIP 回線で通話中です</source>
        <translation>A call is up on the SIP line</translation>
    </message>
    <message>
        <source>'%1'を再生できません: 通話がつながっていません</source>
        <translation>'%1' cannot be played: no call is up</translation>
    </message>
    <message>
        <source>'%1'を再生できません: 通話に音声プレーヤーがありません</source>
        <translation>'%1' cannot be played: the call has no audio player</translation>
    </message>
    <message>
        <source>'%1'を再生できません: プレーヤーがファイルを開けません</source>
        <translation>'%1' cannot be played: the player cannot open it</translation>
    </message>
    <message>
        <source>'%1'を再生できません: プレーヤーが開始しません</source>
        <translation>'%1' cannot be played: the player does not start</translation>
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
        <source>'%1'は正しい SIP アドレスではありません</source>
        <translation>'%1' is not a valid SIP address</translation>
    </message>
    <message>
        <source>'%1'は SIP アドレスではなく、経由してダイヤルする SIP アカウントも設定されていません</source>
        <translation>'%1' is no SIP address, and no SIP account is set up to dial it through</translation>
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
    <name>WaveConversion</name>
    <message>
        <source>'%1'を再生できません: %2</source>
        <translation>'%1' cannot be played: %2</translation>
    </message>
    <message>
        <source>'%1'を書き込めません: %2</source>
        <translation>'%1' cannot be written: %2</translation>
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
